/*
 * Checks, through one table of cases, the message, what() text, recoverable flag and class family
 * of each error type in ferrowick's exception hierarchy. Each case holds a factory that builds its
 * error behind a FerroWickException pointer, so a single loop can test every type in the same way
 * with dynamic_cast. Separate tests pin the verbose flag of InterfaceConnectionError and check
 * that handlers for ferrowick's ConnectionError and SystemError do not catch similarly named
 * errors from the HTTP client or the standard library, nor the reverse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ferrowick/exceptions.h"
#include "platform/http_client.h"

namespace {

using namespace ferrowick;

// The branch of the hierarchy a case is expected to fall in; ROOT cases belong to none of the four
// branches checked below, and CSV cases must also count as USER_INPUT.
enum class Family { ROOT, USER_INPUT, CSV, CONNECTION, SYSTEM };

struct Case {
    std::string name;
    // A factory rather than a built object, so each case gets a fresh error and the table can hold
    // any error type behind one pointer type.
    std::function<std::shared_ptr<FerroWickException>()> make;
    std::string message;
    bool recoverable;
    Family family;
};

template <class E, class... Args>
std::function<std::shared_ptr<FerroWickException>()> make(Args... args) {
    // The lambda captures the arguments by value, so it stays usable after make returns and can be
    // called any number of times.
    return [=] { return std::make_shared<E>(args...); };
}

const std::string F = "data/x.txt";
// The text every CSV validation error puts before its own detail, for the file path in F.
const std::string CSV_PREFIX = "CSV validation error in 'data/x.txt': ";

// The messages pin several edge cases: missing fields are listed in the set's sorted order and
// joined by ", ", and an empty set still leaves the trailing ": "; MalformedCSVError drops the
// "Row" part for an absent row and for row 0 but shows negative rows.
std::vector<Case> cases() {
    // InvalidFieldValueError shows an absent value as None and quotes any other value: single
    // quotes by default, double quotes when it holds an apostrophe but no double quote, a tab as
    // \t, and with both kinds of quote an escaped apostrophe and a doubled backslash, while a
    // letter beyond ASCII is kept as it is; an empty DependencyError reason reads like no reason
    // at all.
    return {
        {"root", make<FerroWickException>(std::string("plain")), "plain", false, Family::ROOT},
        {"root recoverable", make<FerroWickException>(std::string("plain"), true), "plain", true,
         Family::ROOT},
        {"user input", make<UserInputError>(std::string("No such file")), "No such file", true,
         Family::USER_INPUT},
        {"file format",
         make<InvalidFileFormatError>(std::string("it's \"x\".txt"), std::string(".csv")),
         "Invalid file format for 'it's \"x\".txt'. Expected format: .csv", true,
         Family::USER_INPUT},
        {"csv validation", make<CSVValidationError>(F, std::string("No header row")),
         CSV_PREFIX + "No header row", true, Family::CSV},
        {"missing one", make<MissingRequiredFieldsError>(F, std::set<std::string>{"ip"}),
         CSV_PREFIX + "Missing required fields: ip", true, Family::CSV},
        {"missing two",
         make<MissingRequiredFieldsError>(F, std::set<std::string>{"log_type", "ip"}),
         CSV_PREFIX + "Missing required fields: ip, log_type", true, Family::CSV},
        {"missing none", make<MissingRequiredFieldsError>(F, std::set<std::string>{}),
         CSV_PREFIX + "Missing required fields: ", true, Family::CSV},
        {"empty", make<EmptyCSVError>(F), CSV_PREFIX + "CSV file is empty or contains only headers",
         true, Family::CSV},
        {"encoding", make<CSVEncodingError>(F, std::string("ascii"), std::string("byte 0xb0")),
         CSV_PREFIX + "Unable to read file with ascii encoding: byte 0xb0", true, Family::CSV},
        {"malformed no row",
         make<MalformedCSVError>(F, std::optional<long long>{}, std::string("bad")),
         CSV_PREFIX + "bad", true, Family::CSV},
        {"malformed row 0",
         make<MalformedCSVError>(F, std::optional<long long>{0}, std::string("bad")),
         CSV_PREFIX + "bad", true, Family::CSV},
        {"malformed row 7",
         make<MalformedCSVError>(F, std::optional<long long>{7}, std::string("bad")),
         CSV_PREFIX + "Row 7: bad", true, Family::CSV},
        {"malformed row -2",
         make<MalformedCSVError>(F, std::optional<long long>{-2}, std::string("bad")),
         CSV_PREFIX + "Row -2: bad", true, Family::CSV},
        {"field absent",
         make<InvalidFieldValueError>(std::string("ip"), std::optional<std::string>{},
                                      std::string("IP address is required")),
         "Invalid value for field 'ip': None - IP address is required", true, Family::USER_INPUT},
        {"field blanks",
         make<InvalidFieldValueError>(std::string("ip"), std::optional<std::string>{"  "},
                                      std::string("r")),
         "Invalid value for field 'ip': '  ' - r", true, Family::USER_INPUT},
        {"field tab",
         make<InvalidFieldValueError>(std::string("ip"), std::optional<std::string>{"\t"},
                                      std::string("r")),
         "Invalid value for field 'ip': '\\t' - r", true, Family::USER_INPUT},
        {"field apostrophe",
         make<InvalidFieldValueError>(std::string("ip"), std::optional<std::string>{"it's"},
                                      std::string("r")),
         "Invalid value for field 'ip': \"it's\" - r", true, Family::USER_INPUT},
        {"field both quotes, backslash and a letter beyond ASCII",
         make<InvalidFieldValueError>(std::string("loc_name"),
                                      std::optional<std::string>{R"(it's "Gare\Nord" é)"},
                                      std::string("r")),
         R"(Invalid value for field 'loc_name': 'it\'s "Gare\\Nord" é' - r)", true,
         Family::USER_INPUT},
        {"connection", make<ConnectionError>(std::string("down")), "down", true,
         Family::CONNECTION},
        {"interface no reason",
         make<InterfaceConnectionError>(std::string("IXS"), std::string("10.0.0.1:8080"),
                                        std::string("")),
         "IXS interface connection to '10.0.0.1:8080' failed", true, Family::CONNECTION},
        {"interface reason",
         make<InterfaceConnectionError>(std::string("MicroAide"), std::string("10.0.0.1"),
                                        std::string("Login failed. Incorrect password?")),
         "MicroAide interface connection to '10.0.0.1' failed: Login failed. Incorrect password?",
         true, Family::CONNECTION},
        {"system", make<SystemError>(std::string("broken")), "broken", false, Family::SYSTEM},
        {"dependency absent", make<DependencyError>(std::string("libcurl")),
         "Required dependency 'libcurl' is not available", false, Family::SYSTEM},
        {"dependency empty",
         make<DependencyError>(std::string("libcurl"), std::optional<std::string>{""}),
         "Required dependency 'libcurl' is not available", false, Family::SYSTEM},
        {"dependency reason",
         make<DependencyError>(std::string("libcurl"), std::optional<std::string>{"too old"}),
         "Required dependency 'libcurl' is not available: too old", false, Family::SYSTEM},
        {"unsupported", make<UnsupportedOperationError>(std::string("Log type 'abc_x'")),
         "Log type 'abc_x' is not supported.", false, Family::SYSTEM},
        {"unsupported ending in a stop", make<UnsupportedOperationError>(std::string("Rewind.")),
         "Rewind. is not supported.", false, Family::SYSTEM},
    };
}

TEST(Exceptions, MessageRecoverableAndFamily) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto error = c.make();
        EXPECT_EQ(error->message(), c.message);
        // what() must give the same text as message(); EXPECT_STREQ compares the characters, not
        // the pointers.
        EXPECT_STREQ(error->what(), c.message.c_str());
        EXPECT_EQ(error->recoverable(), c.recoverable);
        const FerroWickException* e = error.get();
        EXPECT_EQ(dynamic_cast<const CSVValidationError*>(e) != nullptr, c.family == Family::CSV);
        // CSV validation errors are checked to also be UserInputErrors, while plain user input
        // errors must not be CSVValidationErrors.
        EXPECT_EQ(dynamic_cast<const UserInputError*>(e) != nullptr,
                  c.family == Family::CSV || c.family == Family::USER_INPUT);
        EXPECT_EQ(dynamic_cast<const ConnectionError*>(e) != nullptr,
                  c.family == Family::CONNECTION);
        EXPECT_EQ(dynamic_cast<const SystemError*>(e) != nullptr, c.family == Family::SYSTEM);
    }
}

TEST(Exceptions, VerboseFlagOnlyWhenGiven) {
    // The verbose flag stays false unless the fourth argument sets it, even when a reason is
    // given.
    EXPECT_FALSE(InterfaceConnectionError("IXS", "h", "r").contains_verbose_msg());
    EXPECT_TRUE(InterfaceConnectionError("IXS", "h", "r", true).contains_verbose_msg());
}

TEST(Exceptions, HandlersTellOurFamiliesFromNamesakesElsewhere) {
    // True only when the thrown error is one of ferrowick's two families; catch (...) keeps any
    // other exception inside the lambda, and the final return is reached only if the thrower
    // throws nothing.
    const auto caught_as_ours = [](const std::function<void()>& thrower) {
        try {
            thrower();
        } catch (const ferrowick::ConnectionError&) {
            return true;
        } catch (const ferrowick::SystemError&) {
            return true;
        } catch (...) {
            return false;
        }
        return false;
    };
    // The HTTP client's ConnectError and a standard system_error for a refused connection share a
    // name or meaning with ours but must fall through both handlers.
    EXPECT_FALSE(caught_as_ours([] { throw platform::http::ConnectError("refused"); }));
    EXPECT_FALSE(caught_as_ours(
        [] { throw std::system_error(std::make_error_code(std::errc::connection_refused)); }));
    EXPECT_TRUE(caught_as_ours([] { throw InterfaceConnectionError("IXS", "h", ""); }));

    // And a handler of the standard system error does not catch ours.
    bool caught_by_std = false;
    try {
        // ferrowick's SystemError must not be a std::system_error; the std::exception handler
        // below catches it in that case, so only caught_by_std decides the result.
        throw ferrowick::SystemError("ours");
    } catch (const std::system_error&) {
        caught_by_std = true;
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(caught_by_std);
}

}  // namespace
