// The fake ElectroLogIXS unit's program, configuration and status pages.

#include <string>

#include "support/fake_ixs_unit.h"

namespace test_support {
namespace {

// MIME type of every page these routes answer, the 403 page included.
const char* const HTML = "text/html";

// Wraps `body` in a minimal HTML document titled `title`; both go in as given, unescaped, so
// callers pass finished markup.
std::string page(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head>\n<body>\n" + body + "</body></html>\n";
}

// When the fault's missing_id equals `id`, the cell keeps its class but shows a dash and has no id
// attribute, so a lookup by that id finds nothing; an empty optional never equals a string, so by
// default every cell keeps its id.
std::string id_cell(const std::string& id, const std::string& value,
                    const std::optional<std::string>& missing_id) {
    if (missing_id == id) return "<td class=\"paramdetail\">-</td>";
    return "<td class=\"paramdetail\" id=\"" + id + "\">" + value + "</td>";
}

// Two rows, CRC then Checksum; missing_id is compared with both ids, so naming one of them drops
// only that element's id.
std::string program_page(const std::string& title, const std::string& crc_id,
                         const std::string& crc, const std::string& chk_id, const std::string& chk,
                         const std::optional<std::string>& missing_id) {
    return page(title, "<table class=\"paramtable\">\n<tr><td class=\"paramtitle\">CRC</td>" +
                           id_cell(crc_id, crc, missing_id) +
                           "</tr>\n<tr><td class=\"paramtitle\">Checksum</td>" +
                           id_cell(chk_id, chk, missing_id) + "</tr>\n</table>\n");
}

// A select with a filler option "99" followed by the option holding `value`, which alone carries
// the selected mark; bare_selected picks the bare attribute over selected="selected". For field
// "second" and k 101 the name is "timer.second.101".
std::string selection(const std::string& field, std::size_t k, const std::string& value,
                      bool bare_selected) {
    const std::string mark = bare_selected ? " selected" : " selected=\"selected\"";
    return "<td><select name=\"timer." + field + "." + std::to_string(k) +
           "\"><option value=\"99\">99</option><option value=\"" + value + "\"" + mark + ">" +
           value + "</option></select></td>";
}

// Timers are numbered consecutively from first_k, so with first_k 100 the second timer's cells use
// K 101; a tenths select is written only for timers whose tenths is set.
std::string timer_configuration_page(const std::vector<FakeIxsUnit::TimerSetting>& timers,
                                     std::size_t first_k, bool bare_selected) {
    std::string rows;
    for (std::size_t i = 0; i < timers.size(); ++i) {
        const auto& timer = timers[i];
        const std::size_t k = first_k + i;
        rows += "<tr><td class=\"paramdetail\" id=\"timer." + std::to_string(k) + ".name\">" +
                timer.name + "</td>" + selection("minute", k, timer.minutes, bare_selected) +
                selection("second", k, timer.seconds, bare_selected);
        if (timer.tenths) rows += selection("tenth", k, *timer.tenths, bare_selected);
        rows += "</tr>\n";
    }
    return page("Timers", "<form><table class=\"paramtable\">\n" + rows + "</table></form>\n");
}

// With missing_table the whole statustable, header row included, becomes a paragraph and `rows` is
// discarded.
std::string status_table(const std::string& rows, bool missing_table) {
    if (missing_table) return "<p>Status unavailable.</p>\n";
    return "<table class=\"statustable\">\n<tr><th>Name</th><th>State</th></tr>\n" + rows +
           "</table>\n";
}

// Null instead of an exception for n past the end; callers use that to recognise a page past the
// last.
template <class Item>
const std::vector<Item>* page_at(const std::vector<std::vector<Item>>& pages, std::size_t n) {
    return n < pages.size() ? &pages[n] : nullptr;
}

// The "page" query parameter as a number; absent or empty text gives 0, and text that stoul
// rejects (invalid_argument or out_of_range) also gives 0.
std::size_t page_number(const httplib::Request& req) {
    const std::string text = req.get_param_value("page");
    try {
        return text.empty() ? 0 : std::stoul(text);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

// Status page 0 has four rows and page 1 three; vital timer page 0 holds two timers with tenths
// and page 1 one without; the timer status pages use the same timer names.
FakeIxsUnit::LivePages FakeIxsUnit::sample_live_pages() {
    LivePages pages;
    pages.ids = {"1A2B", "3C4D", "5E6F", "7A8B"};
    pages.linked_locations = {"Location 1: MAIN ST", "Location 2: OAK AVE"};
    pages.status_pages = {
        {{"XR", true}, {"GATE DOWN", false}, {"TMR 1", false}, {"TMR 2", true}},
        {{"LAMP OK", true}, {"TMR 3", false}, {"TMR NV", false}},
    };
    pages.vital_timer_pages = {
        {{"TMR 1", "00", "05", "0"}, {"TMR 2", "01", "30", "5"}},
        {{"TMR 3", "00", "10", std::nullopt}},
    };
    pages.non_vital_timer_pages = {{{"TMR NV", "00", "02", "5"}}};
    pages.vital_timer_statuses = {{{"TMR 1", "00:03.7"}, {"TMR 2", "00:00.0"}},
                                  {{"TMR 3", "00:10"}}};
    pages.non_vital_timer_statuses = {{{"TMR NV", "00:00"}}};
    return pages;
}

void FakeIxsUnit::set_live_pages(LivePages pages) {
    // Replaced under _settings, so a request being rendered sees either the old pages or the new
    // ones, never a mix.
    std::lock_guard lock(_settings);
    _live = std::move(pages);
}

void FakeIxsUnit::set_live_faults(LiveFaults faults) {
    std::lock_guard lock(_settings);
    _faults = std::move(faults);
}

void FakeIxsUnit::set_page(const std::string& target, std::string html) {
    std::lock_guard lock(_settings);
    // Keyed by the exact target string, query included, so "/x.html?page=0" and "/x.html?page=0&"
    // are different entries.
    _pages[target] = std::move(html);
}

// Call with _settings held.
std::optional<std::string> FakeIxsUnit::live_page(const httplib::Request& req) const {
    // The login check comes before the set_page lookup, so an overridden page still answers 403
    // without an accepted session.
    if (!has_login(req)) return std::nullopt;
    if (const auto set = _pages.find(req.target); set != _pages.end()) return set->second;
    const std::string& path = req.path;
    // Parsed for every request but used only by the status and timer pages.
    const std::size_t n = page_number(req);
    const auto& ids = _live.ids;
    if (path == "/general_vital_program.html")
        return program_page("Vital Program", "VCRC.value", ids.vcrc, "VCKS.value", ids.vcks,
                            _faults.missing_id);
    if (path == "/general_non-vital_program.html")
        return program_page("Non-Vital Program", "NVCRC2.value", ids.nvcrc2, "NVCKS.value",
                            ids.nvcks, _faults.missing_id);
    if (path == "/configuration_vital_comm.html") {
        std::string cells;
        for (const auto& location : _live.linked_locations)
            cells += "<tr><td class=\"paramtitle\">" + location +
                     "</td><td class=\"paramdetail\">linked</td></tr>\n";
        return page("Vital Comm", "<table class=\"paramtable\">\n" + cells + "</table>\n");
    }
    if (path == "/status_all_statuses_realtime.html") {
        // Unless page_count_markup replaces it verbatim, the cell reads "Page n+1/N": n 0 with two
        // status pages gives "Page 1/2", and n 5 gives "Page 6/2" with no rows after it.
        const std::string count = _faults.page_count_markup.value_or(
            "Page " + std::to_string(n + 1) + "/" + std::to_string(_live.status_pages.size()));
        std::string rows;
        if (const auto* statuses = page_at(_live.status_pages, n))
            for (const auto& row : *statuses)
                rows += "<tr><td class=\"statusname\">" + row.name + "</td><td class=\"" +
                        (row.state ? "status_true\">ON" : "status_false\">OFF") + "</td></tr>\n";
        return page("All Statuses", "<table><tr><td class=\"paramdetail_simple\">" + count +
                                        "</td></tr></table>\n" +
                                        status_table(rows, _faults.missing_table));
    }
    const bool vital_config = path == "/configuration_vtimers.html";
    if (vital_config || path == "/configuration_nvtimers.html") {
        const auto& pages = vital_config ? _live.vital_timer_pages : _live.non_vital_timer_pages;
        std::vector<TimerSetting> timers;
        // Fallbacks in order: the listed page, then the last listed page when
        // repeat_last_timer_page is set, then one made-up timer "TMR E<n>" on vital pages when
        // endless_vital_timers is set, otherwise an empty table.
        if (const auto* listed = page_at(pages, n))
            timers = *listed;
        else if (_faults.repeat_last_timer_page && !pages.empty())
            timers = pages.back();
        else if (_faults.endless_vital_timers && vital_config)
            timers = {{"TMR E" + std::to_string(n), "00", "01", "0"}};
        // Vital pages number from 100 * n and non-vital ones from 10000 + 100 * n, so non-vital
        // page 0 starts at timer.10000.name and vital page 2 at timer.200.name; K values stay
        // distinct while each page holds at most 100 timers.
        return timer_configuration_page(timers, (vital_config ? 0 : 10000) + 100 * n,
                                        _faults.bare_selected);
    }
    const bool vital_status = path == "/status_vital_timer_statuses_realtime.html";
    if (vital_status || path == "/status_non_vital_timer_statuses_realtime.html") {
        std::string rows;
        const auto& pages =
            vital_status ? _live.vital_timer_statuses : _live.non_vital_timer_statuses;
        // A page past the last gives a table with only its header row, or the paragraph when
        // missing_table is set.
        if (const auto* listed = page_at(pages, n))
            for (const auto& row : *listed)
                rows += "<tr><td class=\"statusname\">" +
                        std::string(vital_status ? "Vital" : "Non-Vital") +
                        " Timer</td><td class=\"statusname\">" + row.name +
                        "</td><td class=\"timervalue\">" + row.remaining + "</td></tr>\n";
        return page("Timer Statuses", status_table(rows, _faults.missing_table));
    }
    return page("Not found", "<p>No such page.</p>\n");
}

void FakeIxsUnit::install_live_routes() {
    // One handler for every live path: it holds _settings for the whole render, as live_page
    // needs, and answers 403 with FORBIDDEN_PAGE when live_page returns nothing.
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(_settings);
        const auto html = live_page(req);
        if (!html) res.status = 403;
        res.set_content(html.value_or(std::string(FORBIDDEN_PAGE)), HTML);
    };
    // Regex patterns with escaped dots; most of them cover both the vital and the non-vital
    // variant of a page.
    for (const char* pattern :
         {R"(/general_(non-)?vital_program\.html)", R"(/configuration_vital_comm\.html)",
          R"(/status_all_statuses_realtime\.html)", R"(/configuration_n?vtimers\.html)",
          R"(/status(_non)?_vital_timer_statuses_realtime\.html)"})
        on_get(pattern, serve);
}

}  // namespace test_support
