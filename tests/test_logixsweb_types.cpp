/*
 * Checks the client's shared types. These are the table of log kinds and their four-field records,
 * the numbering of the receive and send signal enumerations, and the exception family rooted at
 * IXSInterfaceException. Also checked are the message that pairs send signals with payloads and
 * the insertion-ordered map behind TimerSettings.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "logixsweb/logixsweb.h"
#include "logixsweb/types.h"

namespace {

using namespace logixsweb;

TEST(IXSLogOptions, ListsTheFiveKindsByMemberName) {
    std::vector<std::string> names;
    std::vector<std::string> keys;
    // members() gives name and record pairs in member-name order. The "ixs_" keys built here from
    // each record's url follow that same order.
    for (const auto& [name, info] : IXSLogOptions::members()) {
        names.push_back(name);
        keys.push_back("ixs_" + info.url);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DATA_LOG", "RING_STATUS_LOG", "TRAIN_DATA_LOG",
                                               "TRAIN_RECORD_LOG", "XING_EVENT_LOG"}));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"ixs_data_log", "ixs_ring_status_log", "ixs_train_data_log",
                                        "ixs_train_record_log", "ixs_xing_event_log"}));
    // Index 1 holds the ring-status record, so a pair's position follows the listed order.
    EXPECT_EQ(IXSLogOptions::members()[1].second, IXSLogOptions::RING_STATUS_LOG);
}

TEST(IXSLogOptions, RecordsHoldTheUnitsNames) {
    // The braced fields are, in order, log_name, log_kind, descriptor and url, the order the
    // equality test below walks.
    const std::vector<std::pair<IXSLogPageInfo, IXSLogPageInfo>> table = {
        {IXSLogOptions::DATA_LOG, {"IXS_Data.log", "reclog", "Data Log", "data_log"}},
        {IXSLogOptions::XING_EVENT_LOG,
         {"IXS_Crossing_System_Event.log", "xingevent", "Crossing System Event Log",
          "xing_event_log"}},
        {IXSLogOptions::TRAIN_RECORD_LOG,
         {"IXS_Train_Record.log", "trnrec", "Train Record Log", "train_record_log"}},
        {IXSLogOptions::TRAIN_DATA_LOG,
         {"IXS_Train_Data.log", "trndata", "Train Data Log", "train_data_log"}},
        {IXSLogOptions::RING_STATUS_LOG,
         {"IXS_Ring_Status.log", "rngstat", "Ring Status Log", "ring_status_log"}},
    };
    for (const auto& [record, expected] : table) EXPECT_EQ(record, expected) << expected.log_name;
}

TEST(IXSLogPageInfo, EqualOnlyWhenAllFourFieldsAre) {
    const IXSLogPageInfo copy{"IXS_Data.log", "reclog", "Data Log", "data_log"};
    EXPECT_EQ(copy, IXSLogOptions::DATA_LOG);
    // Each pointer to member changes one field of a copy. Equality must fail for every one of
    // them, so no field is left out of the comparison.
    for (auto field : {&IXSLogPageInfo::log_name, &IXSLogPageInfo::log_kind,
                       &IXSLogPageInfo::descriptor, &IXSLogPageInfo::url}) {
        IXSLogPageInfo changed = copy;
        changed.*field += "x";
        EXPECT_NE(changed, IXSLogOptions::DATA_LOG);
    }
}

TEST(Enumerations, MembersHaveTheirDistinctValues) {
    using R = IXSInterfaceReceiveSignals;
    const std::vector<R> receive = {R::ATTEMPT_LOGIN,     R::DOWNLOAD_DATA_LOG,
                                    R::GET_CRC_CHK_COMBO, R::POPULATE_PROG_INFO,
                                    R::RETRY_CONNECTION,  R::START_POLLING_STATUS};
    // Receive signals count from 1 in the listed order, so no member converts to 0.
    for (std::size_t i = 0; i < receive.size(); ++i)
        EXPECT_EQ(static_cast<int>(receive[i]), static_cast<int>(i) + 1);

    using S = IXSInterfaceSendSignals;
    const std::vector<S> send = {
        S::CRC_CHK_COMBO,          S::CURRENT_STATUSES,  S::DOWNLOAD_FINISHED_SUCCESS,
        S::DOWNLOAD_PROGRESS,      S::DOWNLOAD_STARTED,  S::ERROR_SIGNAL,
        S::LOGIN_SUCCESS,          S::LINKED_LOCS_TABLE, S::PROG_INFO_COMPLETE,
        S::STATUS_UPDATE_DURATION, S::TIMER_SETTINGS};
    for (std::size_t i = 0; i < send.size(); ++i)
        EXPECT_EQ(static_cast<int>(send[i]), static_cast<int>(i) + 1);
}

TEST(ExceptionFamily, LeavesAreCaughtAsTheRootAndKeepTheirText) {
    try {
        throw UsernamePasswordError("The username / password was rejected.");
    } catch (const IXSInterfaceException& e) {
        EXPECT_STREQ(e.what(), "The username / password was rejected.");
    }
    // A plain root is none of the leaves, so a handler for a leaf will not catch it.
    const IXSInterfaceException root("Unexpected 'None' timer message.\ncurr_msg=None");
    const std::exception* as_std = &root;
    EXPECT_EQ(dynamic_cast<const WebpageFormatError*>(as_std), nullptr);
    EXPECT_EQ(dynamic_cast<const DisconnectError*>(as_std), nullptr);
    const WrongLogError wrong("w");
    EXPECT_NE(
        dynamic_cast<const IXSInterfaceException*>(static_cast<const std::exception*>(&wrong)),
        nullptr);
}

TEST(IXSMessage, KeepsEntriesInTheOrderAdded) {
    using S = IXSInterfaceSendSignals;
    IXSMessage status;
    // The status payload pairs a flag with a map from each name to a flag and an optional value.
    status.add(S::CURRENT_STATUSES, CurrentStatuses{true, StatusMap{{"XR", {true, std::nullopt}}}});
    status.add(S::STATUS_UPDATE_DURATION, 1.3);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status.entries()[0].first, S::CURRENT_STATUSES);
    EXPECT_EQ(status.entries()[1].first, S::STATUS_UPDATE_DURATION);
    EXPECT_DOUBLE_EQ(status.get<double>(S::STATUS_UPDATE_DURATION), 1.3);
    EXPECT_TRUE(status.get<CurrentStatuses>(S::CURRENT_STATUSES).second.at("XR").first);

    // Adding a member that is already present replaces its payload where it stands.
    status.add(S::STATUS_UPDATE_DURATION, 2.0);  // replaces, keeps one entry per member
    EXPECT_EQ(status.size(), 2u);
    EXPECT_THROW(status.at(S::LOGIN_SUCCESS), std::out_of_range);

    // A signal without data carries std::monostate.
    const IXSMessage started(S::DOWNLOAD_STARTED, std::monostate{});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(started.at(S::DOWNLOAD_STARTED)));
}

TEST(InsertionOrderedMap, LaterValueKeepsTheFirstPosition) {
    TimerSettings timers;
    timers.insert_or_assign("XR", 2500);
    timers.insert_or_assign(std::nullopt, 7);
    timers.insert_or_assign("GATE", 60000);
    // Reassigning "XR" and the empty key changes their values but keeps their first positions.
    timers.insert_or_assign("XR", 100);
    timers.insert_or_assign(std::nullopt, 8);
    using Entries = std::vector<std::pair<std::optional<std::string>, std::int64_t>>;
    EXPECT_EQ(Entries(timers.begin(), timers.end()),
              (Entries{{"XR", 100}, {std::nullopt, 8}, {"GATE", 60000}}));
    EXPECT_EQ(timers.at("GATE"), 60000);
    // Keys compare exactly, case included.
    EXPECT_FALSE(timers.contains("gate"));
    EXPECT_EQ(timers, (TimerSettings{{"XR", 100}, {std::nullopt, 8}, {"GATE", 60000}}));
    // Equality also compares order, so the same entries in another order are unequal.
    EXPECT_NE(timers, (TimerSettings{{std::nullopt, 8}, {"XR", 100}, {"GATE", 60000}}));
}

}  // namespace
