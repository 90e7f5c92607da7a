/*
 * Tests LogCharacteristicsModel, the validated request for one log download, and LOG_TYPES_MAP,
 * the ordered table of log type keys. The static validators validate_log_type and validate_ip are
 * called directly to pin the exact strings they accept and the exact messages they reject with.
 * Building the model from Fields checks that every failing or missing field is gathered into one
 * ValidationError and that accepted values are stored unchanged. The model's field list is checked
 * for its order, its count and which fields are required.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "ferrowick/log_characteristics_model.h"

namespace {

using ferrowick::LOG_TYPES_MAP;
using ferrowick::LogCharacteristicsModel;
using ferrowick::RejectedValue;
using ferrowick::ValidationError;

static_assert(!std::is_copy_assignable_v<LogCharacteristicsModel>,
              "a built request cannot be changed");

// The smallest accepted request: the three required fields set, username and password left as
// empty optionals.
LogCharacteristicsModel::Fields valid_fields() {
    return {.log_type = "ixs_data_log", .ip = "10.0.0.1", .loc_name = "North Yard"};
}

// The message the model gives for `ip`, or nothing when it accepts the value.
std::optional<std::string> ip_rejection(const std::string& ip) {
    try {
        // On acceptance the validator must hand back the very string it was given; the empty
        // optional returned next lets each table row compare a single value.
        EXPECT_EQ(LogCharacteristicsModel::validate_ip(ip), ip);  // returned unchanged
        return std::nullopt;
    } catch (const RejectedValue& e) {
        return std::string(e.what());
    }
}

TEST(LogTypesMap, KeysInTableOrderWithTheirValues) {
    const std::vector<std::string> expected{"ixs_data_log",       "ixs_ring_status_log",
                                            "ixs_train_data_log", "ixs_train_record_log",
                                            "ixs_xing_event_log", "cwr_data_log"};
    // keys() and plain iteration must both give table order, not sorted order; the CWR key comes
    // last although it sorts first.
    EXPECT_EQ(LOG_TYPES_MAP.keys(), expected);
    std::vector<std::string> iterated;
    for (const auto& [key, value] : LOG_TYPES_MAP) iterated.push_back(key);
    EXPECT_EQ(iterated, expected);

    using logixsweb::IXSLogOptions;
    // Each value is a variant: IXS keys hold their IXSLogPageInfo, the CWR key holds a string
    // equal to the key itself.
    EXPECT_EQ(std::get<logixsweb::IXSLogPageInfo>(LOG_TYPES_MAP.at("ixs_xing_event_log")),
              IXSLogOptions::XING_EVENT_LOG);
    EXPECT_EQ(std::get<logixsweb::IXSLogPageInfo>(LOG_TYPES_MAP.at("ixs_ring_status_log")),
              IXSLogOptions::RING_STATUS_LOG);
    EXPECT_EQ(std::get<std::string>(LOG_TYPES_MAP.at("cwr_data_log")), "cwr_data_log");
    // Lookup is exact and case-sensitive: find gives nullptr for a miss, while at throws
    // std::out_of_range, here for a key with a trailing blank.
    EXPECT_EQ(LOG_TYPES_MAP.find("CWR_DATA_LOG"), nullptr);
    EXPECT_THROW(LOG_TYPES_MAP.at("ixs_data_log "), std::out_of_range);
}

TEST(LogCharacteristicsModel, LogTypeMatchedExactly) {
    for (const std::string accepted : {"cwr_data_log", "ixs_train_record_log"}) {
        EXPECT_EQ(LogCharacteristicsModel::validate_log_type(accepted), accepted);
    }
    // Case, a leading or trailing blank and the empty string each make a rejection; the message
    // repeats the rejected text and lists the options in table order.
    for (const std::string rejected :
         {"CWR_DATA_LOG", " ixs_train_record_log", "cwr_data_log ", ""}) {
        SCOPED_TRACE(rejected);
        try {
            LogCharacteristicsModel::validate_log_type(rejected);
            ADD_FAILURE() << "accepted";
        } catch (const RejectedValue& e) {
            EXPECT_EQ(std::string(e.what()),
                      rejected +
                          " is not a valid log type. Options: {'ixs_data_log', "
                          "'ixs_ring_status_log', 'ixs_train_data_log', 'ixs_train_record_log', "
                          "'ixs_xing_event_log', 'cwr_data_log'}");
        }
    }
}

// The address must be exactly four dotted decimal parts from 0 to 255 with no leading zero, sign,
// blank or suffix. The port after a single colon is read as a base-10 whole number that allows
// surrounding blanks, one sign, leading zeros and single underscores between digits, then must lie
// in 0 to 65535, so "-0" passes as zero and an overlong number is reported as out of range rather
// than unreadable.
TEST(LogCharacteristicsModel, AddressAndPortRules) {
    const std::string range = "Port number must be between 0 and 65535";
    const std::string host_format = "Invalid host format. Use 'IP' or 'IP:PORT'.";
    struct Row {
        std::string ip;
        std::optional<std::string> rejection;  // nothing: accepted unchanged
    };
    const std::vector<Row> rows{
        {"10.0.0.1", {}},
        {"0.0.0.0", {}},
        {"255.255.255.255", {}},
        {"10.0.0.1:0", {}},
        {"10.0.0.1:65535", {}},
        {"10.0.0.1: 80", {}},
        {"10.0.0.1:80 ", {}},
        {"10.0.0.1:+80", {}},
        {"10.0.0.1:080", {}},
        {"10.0.0.1:8_0", {}},
        {"10.0.0.1:-0", {}},
        {"10.0.0.1:65536", "Invalid port: 65536. " + range},
        {"10.0.0.1:-1", "Invalid port: -1. " + range},
        {"10.0.0.1:99999999999999999999999", "Invalid port: 99999999999999999999999. " + range},
        {"10.0.0.1:", "Invalid port: . invalid literal for a base-10 whole number: ''"},
        {"10.0.0.1:8o", "Invalid port: 8o. invalid literal for a base-10 whole number: '8o'"},
        {"10.0.0.1:8.0", "Invalid port: 8.0. invalid literal for a base-10 whole number: '8.0'"},
        {"10.0.0.1:8__0", "Invalid port: 8__0. invalid literal for a base-10 whole number: '8__0'"},
        {"10.0.0.1:+-8", "Invalid port: +-8. invalid literal for a base-10 whole number: '+-8'"},
        {":80", "Invalid IPv4 address: "},
        {"", "Invalid IPv4 address: "},
        {" 10.0.0.1", "Invalid IPv4 address:  10.0.0.1"},
        {"10.0.0.1 ", "Invalid IPv4 address: 10.0.0.1 "},
        {"010.0.0.1", "Invalid IPv4 address: 010.0.0.1"},
        {"10.0.0.256", "Invalid IPv4 address: 10.0.0.256"},
        {"10.0.0", "Invalid IPv4 address: 10.0.0"},
        {"10.0.0.1.5", "Invalid IPv4 address: 10.0.0.1.5"},
        {"10..0.1", "Invalid IPv4 address: 10..0.1"},
        {"10.0.0.1/24", "Invalid IPv4 address: 10.0.0.1/24"},
        {"+10.0.0.1", "Invalid IPv4 address: +10.0.0.1"},
        {"localhost", "Invalid IPv4 address: localhost"},
        {"300.1.1.1:99999", "Invalid IPv4 address: 300.1.1.1"},
        {"::1", host_format},
        {"10.0.0.1:80:90", host_format},
        {"1:2:3:4:5:6:7:8", host_format},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("ip = '" + row.ip + "'");
        EXPECT_EQ(ip_rejection(row.ip), row.rejection);
    }
}

TEST(LogCharacteristicsModel, RejectionCarriesTheUnderlyingFailure) {
    // One case each for a bad address, an unreadable port and a port out of range: every kind of
    // rejection must carry its cause.
    for (const std::string ip : {"10.0.0", "10.0.0.1:x", "10.0.0.1:70000"}) {
        SCOPED_TRACE(ip);
        try {
            LogCharacteristicsModel::validate_ip(ip);
            ADD_FAILURE() << "accepted";
        } catch (const RejectedValue& e) {
            // The RejectedValue must also be a std::nested_exception, and a non-null nested_ptr
            // shows an exception was current when it was thrown.
            const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
            ASSERT_NE(nested, nullptr);
            EXPECT_NE(nested->nested_ptr(), nullptr);
        }
    }
}

// Validation does not rewrite values: without username and password both stay absent rather than
// becoming empty strings.
TEST(LogCharacteristicsModel, StoresValuesExactlyAsGiven) {
    const LogCharacteristicsModel plain(valid_fields());
    EXPECT_EQ(plain.log_type(), "ixs_data_log");
    EXPECT_EQ(plain.ip(), "10.0.0.1");
    EXPECT_EQ(plain.loc_name(), "North Yard");
    EXPECT_FALSE(plain.username().has_value());
    EXPECT_FALSE(plain.password().has_value());

    auto fields = valid_fields();
    // A blank and a signed, zero-padded port pass validation and are kept as written; a lone blank
    // passes the location's minimum length of one character.
    fields.ip = "10.0.0.1: +080";
    fields.loc_name = " ";
    fields.username = "";
    fields.password = "";
    const LogCharacteristicsModel kept(fields);
    EXPECT_EQ(kept.ip(), "10.0.0.1: +080");
    EXPECT_EQ(kept.loc_name(), " ");
    // Empty credentials are stored as present empty strings, which the downloaders later treat the
    // same as absent ones.
    EXPECT_EQ(kept.username(), std::optional<std::string>(""));
    EXPECT_EQ(kept.password(), std::optional<std::string>(""));
}

TEST(LogCharacteristicsModel, OneReportForEveryFailingField) {
    try {
        // Three fields fail here at once; the username and the absent password are valid, so they
        // add no entry.
        LogCharacteristicsModel({.log_type = "ixs_datalog",
                                 .ip = "10.0.0.1:65536",
                                 .loc_name = "",
                                 .username = "u",
                                 .password = std::nullopt});
        FAIL() << "built";
    } catch (const ValidationError& e) {
        // The header counts the failures and each one follows as the field name plus an indented
        // message, in the fields' declaration order.
        EXPECT_EQ(std::string(e.what()),
                  "3 validation errors for LogCharacteristicsModel\n"
                  "log_type\n"
                  "  ixs_datalog is not a valid log type. Options: {'ixs_data_log', "
                  "'ixs_ring_status_log', 'ixs_train_data_log', 'ixs_train_record_log', "
                  "'ixs_xing_event_log', 'cwr_data_log'}\n"
                  "ip\n"
                  "  Invalid port: 65536. Port number must be between 0 and 65535\n"
                  "loc_name\n"
                  "  String should have at least 1 character");
        ASSERT_EQ(e.issues().size(), 3u);
        EXPECT_EQ(e.record_name(), "LogCharacteristicsModel");
    }
}

TEST(LogCharacteristicsModel, MissingRequiredFieldsAreReported) {
    try {
        // Required fields left out of the initializer are each reported as "Field required", and
        // ip, which is valid, adds nothing.
        LogCharacteristicsModel({.ip = "10.0.0.1"});
        FAIL() << "built";
    } catch (const ValidationError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "2 validation errors for LogCharacteristicsModel\n"
                  "log_type\n  Field required\n"
                  "loc_name\n  Field required");
    }
}

TEST(LogCharacteristicsModel, RequiredFieldsInDeclarationOrder) {
    std::vector<std::string> required;
    // model_fields lists all five fields in declaration order with a required flag, so filtering
    // it must give the three required names in that order.
    for (const auto& field : LogCharacteristicsModel::model_fields()) {
        if (field.required) required.emplace_back(field.name);
    }
    EXPECT_EQ(required, (std::vector<std::string>{"log_type", "ip", "loc_name"}));
    EXPECT_EQ(LogCharacteristicsModel::model_fields().size(), 5u);
}

}  // namespace
