/*
 * Tests for how the client reads program information from a fake unit: the CRC and checksum combo
 * from the vital and non-vital program pages, the status-page count that becomes the stored list
 * of status URLs, and the collection pass over the status, timer and links pages. The fixture
 * gives a logged-in client and records every request target the unit receives and every message
 * the client sends. Each test first sets the unit's pages or faults, then calls the client, then
 * checks the requests, the messages and the client's state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ixs_client.h"

namespace {

using namespace logixsweb;
using test_support::FakeIxsUnit;
using S = IXSInterfaceSendSignals;

class IXSProgramInfo : public ::testing::Test, protected test_support::LoggedInIxsClient {
protected:
    std::string url(const std::string& page) const { return unit.root_url() + page; }
    // Builds the list the client is expected to store for a count: status_urls(3) gives page=0&,
    // page=1& and page=2&, and a count of 0 gives an empty list.
    std::vector<std::string> status_urls(std::size_t count) const {
        std::vector<std::string> out;
        for (std::size_t n = 0; n < count; ++n)
            out.push_back(url("status_all_statuses_realtime.html?page=" + std::to_string(n) + "&"));
        return out;
    }
    // The page the unit serves for `target`, as the client receives it.
    std::string page_text(const std::string& target) const {
        // The leading "/" is dropped so the join has the same form url() produces. The fetch uses
        // the client's own minimum header, so the text matches what the client itself received.
        return platform::http::get(unit.root_url() + target.substr(1), client->_minimum_header(),
                                   {})
            .text();
    }
};

TEST_F(IXSProgramInfo, CrcChkComboJoinsBothProgramsInOrder) {
    unit.set_live_pages([] {
        auto pages = FakeIxsUnit::sample_live_pages();
        // The combo is the four ids joined unchanged, spaces and newline kept: "1A2B" + "3C4D" + "
        // 5E6F\n" + "7A8B".
        pages.ids = {"1A2B", "3C4D", " 5E6F\n", "7A8B"};
        return pages;
    }());
    EXPECT_EQ(client->get_crc_chk_combo(), "1A2B3C4D 5E6F\n7A8B");
    // The vital page is fetched before the non-vital one, and each is fetched once.
    EXPECT_EQ(get_targets(), (std::vector<std::string>{"/general_vital_program.html",
                                                       "/general_non-vital_program.html"}));
    const auto messages = log->all();
    ASSERT_EQ(messages.size(), 1u);
    // A single message whose only member is the combo.
    EXPECT_EQ(messages[0].size(), 1u);
    EXPECT_EQ(messages[0].get<std::string>(S::CRC_CHK_COMBO), "1A2B3C4D 5E6F\n7A8B");
}

// Both ids are named whichever is missing; a vital failure fetches no non-vital page.
TEST_F(IXSProgramInfo, MissingIdNamesBothIdsOfItsPage) {
    struct Case {
        std::string missing;
        std::string page;
        std::string ids;
    };
    const std::vector<Case> cases = {
        {"VCRC.value", "/general_vital_program.html", "VCRC.value or VCKS.value"},
        {"VCKS.value", "/general_vital_program.html", "VCRC.value or VCKS.value"},
        {"NVCRC2.value", "/general_non-vital_program.html", "NVCRC2.value or NVCKS.value"},
        {"NVCKS.value", "/general_non-vital_program.html", "NVCRC2.value or NVCKS.value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        // Each case drops one id from the unit's live page.
        unit.set_live_faults({.missing_id = c.missing});
        // Clears the earlier cases' requests so the target checks below count only this case.
        unit.clear_requests();
        try {
            client->get_crc_chk_combo();
            FAIL() << "no error";
        } catch (const WebpageFormatError& e) {
            EXPECT_EQ(e.what(), "The webpage was not of the expected format. " + c.ids +
                                    " tag could not be found.\nWeb Page text:\n" +
                                    page_text(c.page));
        }
        EXPECT_EQ(get_targets().back(), c.page);
        // The non-vital case shows one more target than the vital case, which shows no non-vital
        // page is fetched after a vital failure.
        EXPECT_EQ(get_targets().size(), c.page == "/general_vital_program.html" ? 2u : 3u);
        // A failed read sends no message at all.
        EXPECT_TRUE(log->all().empty());
    }
}

TEST_F(IXSProgramInfo, PageCountCellGivesTheStatusPages) {
    struct Case {
        std::string markup;
        std::size_t pages;
    };
    // Only the number after the slash counts: "Page 10/12" gives 12. Surrounding spaces and tags
    // are allowed. 0 gives an empty list, and 1000 is still accepted.
    const std::vector<Case> cases = {
        {"Page 1/3", 3},     {"Page 1/0", 0},        {"Page 10/12", 12},
        {"  Page 1/2  ", 2}, {"<b>Page 1/4</b>", 4}, {"Page 1/1000", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        unit.set_live_faults({.page_count_markup = c.markup});
        client->_get_status_page_urls();
        EXPECT_EQ(client->_status_urls.load(), status_urls(c.pages));
    }
    EXPECT_TRUE(log->all().empty());
}

TEST_F(IXSProgramInfo, UnreadablePageCountsAreFormatErrorsAndKeepTheList) {
    client->_get_status_page_urls();
    const auto before = client->_status_urls.load();
    // The unit's default pages report two status pages; this list is what every failure below must
    // leave in place.
    ASSERT_EQ(before, status_urls(2));

    const std::string target = "/status_all_statuses_realtime.html?page=0&";
    const std::string cell_first = "<table><tr><td class=\"paramdetail_simple\">";
    struct Case {
        std::string page;
        std::string message_head;
    };
    const std::string cannot = "Cannot cannot find the page number.\nWeb Page text:\n";
    // "Page 3 of 5" and extra text before the count cannot be read. A cell of the wrong class is
    // not found. Counts above 1000, 999999999 included, are rejected with the page URL.
    const std::vector<Case> cases = {
        {cell_first + "Page 3 of 5</td></tr></table>", cannot},
        {cell_first + "Pages: <b>Page 1/4</b></td></tr></table>", cannot},
        {"<table><tr><td class=\"paramdetail\">Page 1/4</td></tr></table>",
         "The webpage was not of the expected format. Could not find paramdetail_simple to get "
         "the number of status pages.\nWeb Page text:\n"},
        {cell_first + "Page 1/999999999</td></tr></table>",
         "The webpage was not of the expected format. More than 1000 pages.\nPage URL:\n" +
             url(target.substr(1)) + "\nWeb Page text:\n"},
        {cell_first + "Page 1/1001</td></tr></table>",
         "The webpage was not of the expected format. More than 1000 pages.\nPage URL:\n" +
             url(target.substr(1)) + "\nWeb Page text:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        unit.set_page(target, c.page);
        try {
            client->_get_status_page_urls();
            FAIL() << "no error";
        } catch (const WebpageFormatError& e) {
            EXPECT_EQ(e.what(), c.message_head + c.page);
        }
        // A failed read leaves the previously stored list as it was.
        EXPECT_EQ(client->_status_urls.load(), before);
    }
    // A cell without any content is no format error of the page.
    unit.set_page(target, cell_first + "</td></tr></table>");
    try {
        client->_get_status_page_urls();
        FAIL() << "no error";
    } catch (const IXSInterfaceException&) {
        FAIL() << "an empty cell is not a client error";
    } catch (const std::exception&) {
    }
}

TEST_F(IXSProgramInfo, CollectProgramInfoReadsTheLinksTableOnlyOnce) {
    client->_collect_program_info();
    // The timer walk covers three vital timer pages and then two non-vital ones.
    const std::vector<std::string> timer_walk = {
        "/configuration_vtimers.html?page=0&", "/configuration_vtimers.html?page=1&",
        "/configuration_vtimers.html?page=2&", "/configuration_nvtimers.html?page=0&",
        "/configuration_nvtimers.html?page=1&"};
    std::vector<std::string> first = {"/status_all_statuses_realtime.html?page=0&"};
    first.insert(first.end(), timer_walk.begin(), timer_walk.end());
    // The links page is read last, once the status and timer pages are done.
    first.push_back("/configuration_vital_comm.html?port_num=6&");
    EXPECT_EQ(get_targets(), first);
    EXPECT_EQ(log->members(),
              (std::vector<S>{S::TIMER_SETTINGS, S::LINKED_LOCS_TABLE, S::PROG_INFO_COMPLETE}));
    EXPECT_TRUE(log->all().back().get<bool>(S::PROG_INFO_COMPLETE));
    // The cells stay usable after the page that held them is gone.
    std::vector<std::string> cells;
    const auto messages = log->all();
    // The cells are read from a copied message after the page that held them is gone.
    for (const auto& cell : messages[1].get<LinkedLocsTable>(S::LINKED_LOCS_TABLE))
        cells.push_back(cell.text());
    EXPECT_EQ(cells, (std::vector<std::string>{"Location 1: MAIN ST", "Location 2: OAK AVE"}));
    EXPECT_TRUE(client->_got_links_table);
    EXPECT_EQ(client->_status_urls.load(), status_urls(2));

    unit.clear_requests();
    log->clear();
    // A second pass skips the links page and its message because _got_links_table is already set.
    client->_collect_program_info();
    std::vector<std::string> second = {"/status_all_statuses_realtime.html?page=0&"};
    second.insert(second.end(), timer_walk.begin(), timer_walk.end());
    EXPECT_EQ(get_targets(), second);
    EXPECT_EQ(log->members(), (std::vector<S>{S::TIMER_SETTINGS, S::PROG_INFO_COMPLETE}));
}

TEST_F(IXSProgramInfo, LinksPageWithoutCellsSendsAnEmptyTable) {
    auto pages = FakeIxsUnit::sample_live_pages();
    pages.linked_locations.clear();
    // A links page with no cells still sends one message, with an empty table, and sets the flag.
    unit.set_live_pages(pages);
    client->_get_links_table();
    ASSERT_EQ(log->all().size(), 1u);
    EXPECT_TRUE(log->all()[0].get<LinkedLocsTable>(S::LINKED_LOCS_TABLE).empty());
    EXPECT_TRUE(client->_got_links_table);
}

// What completed before a failure stays done; nothing after it runs.
TEST_F(IXSProgramInfo, FailureInTheTimerPagesEndsTheCollection) {
    // A minutes selection with nothing selected.
    unit.set_page("/configuration_vtimers.html?page=1&",
                  "<table><tr><td class=\"paramdetail\" id=\"timer.7.name\">TMR 7</td><td><select "
                  "name=\"timer.minute.7\"><option value=\"01\">01</option></select></td></tr>"
                  "</table>");
    // The minutes selection has no option selected, so reading the timer pages throws.
    EXPECT_ANY_THROW(client->_collect_program_info());
    // The status page comes first, so its list was already stored before the timer failure.
    EXPECT_EQ(client->_status_urls.load(), status_urls(2));
    EXPECT_FALSE(client->_got_links_table);
    EXPECT_TRUE(log->all().empty());
    EXPECT_TRUE(unit.requests_to("/configuration_vital_comm.html").empty());

    // A forbidden timer page does not end the collection: the links page is then fetched once and
    // the flag is set.
    unit.set_page("/configuration_vtimers.html?page=1&", FakeIxsUnit::FORBIDDEN_PAGE.data());
    client->_collect_program_info();
    EXPECT_EQ(unit.requests_to("/configuration_vital_comm.html").size(), 1u);
    EXPECT_TRUE(client->_got_links_table);
}

}  // namespace
