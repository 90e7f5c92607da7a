/*
 * Runs the client's timer walk against a fake unit and checks three things: which configuration
 * pages it requests, which realtime status URLs it keeps, and which name-to-milliseconds settings
 * it holds and sends. The walk reads vital pages and then non-vital ones, each from page 0. A run
 * ends at the first page that adds no new timer name, and only pages that added names give a
 * status URL. A second group feeds hand-built tables straight to the static page reader to show
 * how name cells and selections pair by position.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/ixs_client.h"

namespace {

using namespace logixsweb;
using test_support::FakeIxsUnit;
using S = IXSInterfaceSendSignals;
using Timer = FakeIxsUnit::TimerSetting;

// These are configuration paths as the fake unit records them, with the leading slash and the
// trailing "&".
std::string vital_config(int n) {
    return "/configuration_vtimers.html?page=" + std::to_string(n) + "&";
}
std::string non_vital_config(int n) {
    return "/configuration_nvtimers.html?page=" + std::to_string(n) + "&";
}

class IXSTimers : public ::testing::Test, protected test_support::LoggedInIxsClient {
protected:
    // Starts from the sample live pages and replaces only the two timer lists, so the unit's other
    // pages stay as they are. Each inner vector is one page of timers.
    void serve_timers(std::vector<std::vector<Timer>> vital,
                      std::vector<std::vector<Timer>> non_vital) {
        auto pages = FakeIxsUnit::sample_live_pages();
        pages.vital_timer_pages = std::move(vital);
        pages.non_vital_timer_pages = std::move(non_vital);
        unit.set_live_pages(std::move(pages));
    }
    std::string vital_status(int n) const {
        return unit.root_url() +
               "status_vital_timer_statuses_realtime.html?page=" + std::to_string(n) + "&";
    }
    std::string non_vital_status(int n) const {
        return unit.root_url() +
               "status_non_vital_timer_statuses_realtime.html?page=" + std::to_string(n) + "&";
    }
    // Whether `error` is the one for too many pages, found on vital configuration page `n`.
    bool names_too_many_pages(const WebpageFormatError& error, int n) const {
        // The configuration path goes in without its leading slash, because root_url() already
        // ends in one, as the status URLs built above show.
        const std::string head =
            "The webpage was not of the expected format. More than 1000 pages.\nPage URL:\n" +
            unit.root_url() + vital_config(n).substr(1) + "\nWeb Page text:\n";
        // rfind from position 0 is a prefix test, so the page text after the head is not compared.
        return std::string(error.what()).rfind(head, 0) == 0;
    }
    // The settings the client holds; they must also be what TIMER_SETTINGS carried.
    TimerSettings settings_sent() const {
        // Also checks that exactly one message was logged and that its TIMER_SETTINGS entry equals
        // the held settings. When nothing is held it returns empty settings, so the caller's
        // comparison reports a mismatch instead of throwing.
        const auto held = client->_timer_settings.load();
        EXPECT_TRUE(held.has_value());
        const auto messages = log->all();
        EXPECT_EQ(messages.size(), 1u);
        if (messages.size() == 1 && held) {
            EXPECT_EQ(messages[0].get<TimerSettings>(S::TIMER_SETTINGS), *held);
        }
        return held.value_or(TimerSettings{});
    }
};

TEST_F(IXSTimers, TwoVitalPagesAndOneNonVital) {
    // Vital pages 0 to 2 are read, and page 2, which has no timers, ends that run. Only pages 0
    // and 1 give status URLs, and non-vital page 1 likewise ends its run without one.
    client->_get_timers_info();
    EXPECT_EQ(get_targets(),
              (std::vector<std::string>{vital_config(0), vital_config(1), vital_config(2),
                                        non_vital_config(0), non_vital_config(1)}));
    EXPECT_EQ(client->_timer_urls.load(),
              (std::vector<std::string>{vital_status(0), vital_status(1), non_vital_status(0)}));
    EXPECT_EQ(
        settings_sent(),
        (TimerSettings{{"TMR 1", 5000}, {"TMR 2", 90500}, {"TMR 3", 10000}, {"TMR NV", 2500}}));
}

TEST_F(IXSTimers, UnitWithoutTimersReadsPageZeroOfEachKind) {
    serve_timers({}, {});
    // Even with no timers, one TIMER_SETTINGS message still goes out, empty.
    client->_get_timers_info();
    EXPECT_EQ(get_targets(), (std::vector<std::string>{vital_config(0), non_vital_config(0)}));
    EXPECT_TRUE(client->_timer_urls.load().empty());
    EXPECT_TRUE(settings_sent().empty());
}

TEST_F(IXSTimers, VitalPageZeroWithoutTimersStillReadsTheNonVitalRun) {
    serve_timers({{}, {{"TMR 9", "00", "01", "0"}}}, {{{"TMR NV", "00", "02", "5"}}});
    // The empty vital page 0 ends the vital run at once, so TMR 9 on page 1 is never read. "00",
    // "02", "5" gives 2 s and 5 tenths, which is 2500 ms.
    client->_get_timers_info();
    EXPECT_EQ(get_targets(), (std::vector<std::string>{vital_config(0), non_vital_config(0),
                                                       non_vital_config(1)}));
    EXPECT_EQ(client->_timer_urls.load(), (std::vector<std::string>{non_vital_status(0)}));
    EXPECT_EQ(settings_sent(), (TimerSettings{{"TMR NV", 2500}}));
}

// A page that adds no name ends its run, whichever kind's page put the names there; its values
// are merged all the same.
TEST_F(IXSTimers, APageOfKnownNamesEndsItsRunAfterTheMerge) {
    serve_timers({{{"TMR 1", "00", "05", "0"}, {"SHARED", "00", "01", "0"}}},
                 {{{"SHARED", "00", "09", "0"}}, {{"TMR NV", "00", "02", "5"}}});
    // SHARED is already known when non-vital page 0 shows it, so that page ends the non-vital run
    // and gives no status URL. Its 9 s still replace the vital 1 s, and SHARED keeps its first
    // position. TMR NV on non-vital page 1 is never reached.
    client->_get_timers_info();
    EXPECT_EQ(get_targets(),
              (std::vector<std::string>{vital_config(0), vital_config(1), non_vital_config(0)}));
    EXPECT_EQ(client->_timer_urls.load(), (std::vector<std::string>{vital_status(0)}));
    EXPECT_EQ(settings_sent(), (TimerSettings{{"TMR 1", 5000}, {"SHARED", 9000}}));
}

// Selections past the last name cell reach the client's settings under the key without a name.
TEST_F(IXSTimers, SurplusSelectionsOfAWalkAreKeptWithoutAName) {
    serve_timers({}, {});
    // This hand-written page 0 replaces the served one: one name cell and two minute/second pairs.
    // The first pair gives 1 min 2 s = 62000 ms. The second pair gives 0 min 7 s = 7000 ms and has
    // no name to go with.
    unit.set_page(vital_config(0),
                  "<table><tr><td class=\"paramdetail\" id=\"timer.1.name\">TMR 1</td></tr>"
                  "<tr><td><select name=\"timer.minute.1\"><option value=\"1\" "
                  "selected=\"selected\"></option></select><select name=\"timer.second.1\">"
                  "<option value=\"2\" selected=\"selected\"></option></select></td></tr>"
                  "<tr><td><select name=\"timer.minute.2\"><option value=\"0\" "
                  "selected=\"selected\"></option></select><select name=\"timer.second.2\">"
                  "<option value=\"7\" selected=\"selected\"></option></select></td></tr>"
                  "</table>");
    client->_get_timers_info();
    EXPECT_EQ(get_targets(),
              (std::vector<std::string>{vital_config(0), vital_config(1), non_vital_config(0)}));
    EXPECT_EQ(settings_sent(), (TimerSettings{{"TMR 1", 62000}, {std::nullopt, 7000}}));
    EXPECT_EQ(client->_timer_urls.load(), (std::vector<std::string>{vital_status(0)}));
}

TEST_F(IXSTimers, AUnitRepeatingItsLastPageEndsTheRun) {
    // With this fault the walk makes the same five requests and holds four settings, just as the
    // fault-free walk of the first test does.
    unit.set_live_faults({.repeat_last_timer_page = true});
    client->_get_timers_info();
    EXPECT_EQ(get_targets(),
              (std::vector<std::string>{vital_config(0), vital_config(1), vital_config(2),
                                        non_vital_config(0), non_vital_config(1)}));
    EXPECT_EQ(settings_sent().size(), 4u);
}

// A walk that never ends is cut off, and the client keeps what it held.
TEST_F(IXSTimers, EndlessPagesAreAFormatErrorAfterTheLimit) {
    // A clean walk runs first, so there is held state to compare with after the failing one.
    client->_get_timers_info();
    const auto settings = client->_timer_settings.load();
    const auto urls = client->_timer_urls.load();
    // Clearing the log and the request list leaves only the failing walk to be counted.
    log->clear();
    unit.clear_requests();
    unit.set_live_faults({.endless_vital_timers = true});
    try {
        client->_get_timers_info();
        FAIL() << "no error";
    } catch (const WebpageFormatError& e) {
        EXPECT_TRUE(names_too_many_pages(e, 1000)) << e.what();
    }
    // Pages 0 to 1000 are requested, 1001 in all, and the non-vital run is never reached.
    EXPECT_EQ(get_targets().size(), 1001u);
    EXPECT_EQ(client->_timer_settings.load(), settings);
    EXPECT_EQ(client->_timer_urls.load(), urls);
    EXPECT_TRUE(log->all().empty());
}

// A kind may show as many pages of timers as the status pages may count; one page more is a
// format error, even when the page after it would end the run. Either way the walk reads vital
// pages 0 to 1000.
TEST_F(IXSTimers, AThousandPagesOfAKindAreReadAndOneMoreIsTooMany) {
    // Each page holds one new name, so every page adds a name. With 1000 pages, numbered 0 to 999,
    // page 1000 comes back empty and ends the run. With 1001 pages, page 1000 adds a name and is
    // one page too many.
    for (const int pages : {1000, 1001}) {
        SCOPED_TRACE(pages);
        std::vector<std::vector<Timer>> vital;
        for (int n = 0; n < pages; ++n)
            vital.push_back({{"TMR " + std::to_string(n), "00", "01", std::nullopt}});
        serve_timers(std::move(vital), {});
        log->clear();
        unit.clear_requests();

        std::vector<std::string> walk;
        for (int n = 0; n <= 1000; ++n) walk.push_back(vital_config(n));
        // Only the case that ends normally goes on to non-vital page 0, which is empty.
        if (pages == 1000) {
            EXPECT_NO_THROW(client->_get_timers_info());
            walk.push_back(non_vital_config(0));
            EXPECT_EQ(get_targets(), walk);
            std::vector<std::string> status_pages;
            for (int n = 0; n < pages; ++n) status_pages.push_back(vital_status(n));
            EXPECT_EQ(client->_timer_urls.load(), status_pages);
            EXPECT_EQ(settings_sent().size(), 1000u);
        } else {
            // These are the settings from the 1000-page pass just before, and the failure must
            // leave them untouched.
            const auto settings = client->_timer_settings.load();
            try {
                client->_get_timers_info();
                ADD_FAILURE() << "no error";
            } catch (const WebpageFormatError& e) {
                EXPECT_TRUE(names_too_many_pages(e, 1000)) << e.what();
            }
            EXPECT_EQ(get_targets(), walk);
            EXPECT_EQ(client->_timer_settings.load(), settings);
            EXPECT_TRUE(log->all().empty());
        }
    }
}

// A selection marked by a bare attribute reads as selected, as the parser gives it.
TEST_F(IXSTimers, BareSelectedReadsAsSelected) {
    // The fault's pages mark selections with a bare selected attribute, and all four timers are
    // still read.
    unit.set_live_faults({.bare_selected = true});
    client->_get_timers_info();
    EXPECT_EQ(settings_sent().size(), 4u);
}

TimerSettings read_page(const std::string& body) {
    // Wraps the rows in a table so they parse as one document, then calls the static page reader
    // without a client.
    return IXSInterface::_timer_names_vals_from_soup(
        platform::html::Document::parse("<table>" + body + "</table>"));
}
std::string name_cell(int k, const std::string& name) {
    return "<tr><td class=\"paramdetail\" id=\"timer." + std::to_string(k) + ".name\">" + name +
           "</td></tr>";
}
// The unselected "0" option comes first, so reading the first option instead of the selected one
// would give 0.
std::string select(const std::string& field, int k, const std::string& value) {
    return "<tr><td><select name=\"timer." + field + "." + std::to_string(k) +
           "\"><option value=\"0\">0</option><option selected=\"selected\" value=\"" + value +
           "\">x</option></select></td></tr>";
}
// A tenths selection is added only when t is non-empty, so rows can lack tenths.
std::string values(int k, const std::string& m, const std::string& s, const std::string& t = "") {
    return select("minute", k, m) + select("second", k, s) +
           (t.empty() ? "" : select("tenth", k, t));
}

// In the first case the names stand in page order " A ", B, C, whatever their ids. The only tenths
// selection pairs with the first position, so A = 60000 + 30000 + 500 = 90500. C's minute " 0 "
// reads as 0, and its 75 s give 75000.
TEST(IXSTimerPage, ValuesPairByPosition) {
    // Digits in the ids play no part; a name keeps its blanks; 75 seconds count as they are.
    EXPECT_EQ(read_page(name_cell(5, " A ") + name_cell(1, "B") + name_cell(2, "C") +
                        values(1, "01", "30", "5") + values(9, "0", "0") + values(3, " 0 ", "75")),
              (TimerSettings{{" A ", 90500}, {"B", 0}, {"C", 75000}}));
    // Names past the last tenths selection count no tenths.
    EXPECT_EQ(read_page(name_cell(1, "A") + name_cell(2, "B") + values(1, "00", "01", "2") +
                        values(2, "00", "03")),
              (TimerSettings{{"A", 1200}, {"B", 3000}}));
    // A later cell of the same name replaces the earlier value.
    EXPECT_EQ(read_page(name_cell(1, "A") + name_cell(2, "A") + values(1, "00", "01") +
                        values(2, "00", "02")),
              (TimerSettings{{"A", 2000}}));
    // Selections past the last name share the key without a name; the last one wins. The one
    // tenths selection goes with the first position, whatever row it stands in.
    EXPECT_EQ(read_page(name_cell(1, "A") + values(1, "00", "01") + values(2, "00", "02", "1") +
                        values(3, "00", "03")),
              (TimerSettings{{"A", 1100}, {std::nullopt, 3000}}));
    // Cells of another class or id, and selections of other names, are not timers.
    EXPECT_TRUE(read_page("<tr><td class=\"paramtitle\" id=\"timer.1.name\">A</td><td "
                          "class=\"paramdetail\" id=\"timer.name\">B</td></tr>" +
                          select("hour", 1, "3"))
                    .empty());
}

TEST(IXSTimerPage, UnreadableSelectionsAreNoClientErrors) {
    const std::string one = name_cell(1, "A");
    // Each body must fail with a standard exception from outside the client's family; a client
    // error or no error at all fails the case. In the last case, 999999999999999999 minutes times
    // 60000 goes past the range of a 64-bit millisecond count.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nothing selected", one +
                                 "<tr><td><select name=\"timer.minute.1\"><option "
                                 "value=\"1\">1</option></select></td></tr>" +
                                 select("second", 1, "1")},
        {"selected option without a value",
         one +
             "<tr><td><select name=\"timer.minute.1\"><option "
             "selected=\"selected\">1</option></select></td></tr>" +
             select("second", 1, "1")},
        {"value not a number", one + values(1, "1a", "1")},
        {"value with two signs", one + values(1, "+-5", "1")},
        {"no seconds", one + select("minute", 1, "1")},
        {"fewer minutes than names",
         one + name_cell(2, "B") + values(1, "1", "1") + select("second", 2, "1")},
        {"beyond the range of milliseconds", one + values(1, "999999999999999999", "0")},
    };
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        try {
            read_page(body);
            ADD_FAILURE() << "no error";
        } catch (const IXSInterfaceException& e) {
            ADD_FAILURE() << "client error " << e.what();
        } catch (const std::exception&) {
        }
    }
}

}  // namespace
