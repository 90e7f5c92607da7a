// The timer settings: the paged vital and non-vital timer configuration pages.

#include <string_view>

#include "logixsweb/ixs_interface.h"
#include "logixsweb/page_limits.h"
#include "logixsweb/time_texts.h"

namespace logixsweb {
namespace html = platform::html;
namespace {

struct ProgramKind {
    std::string_view v_nv;         // infix of the configuration pages
    std::string_view tmr_url_mod;  // infix of the timer status pages
};
constexpr ProgramKind PROGRAM_KINDS[] = {{"v", ""}, {"nv", "_non"}};

// The "value" of the first option marked selected="selected" inside `select`. A selection
// without one, or an option without a value, is a page this client cannot read.
std::string selected_value(const html::Element& select) {
    const auto option = select.find("option", {{.name = "selected", .value = "selected"}});
    if (!option)
        throw std::out_of_range("a timer selection without a selected option: " + select.markup());
    return option->attribute_at("value");
}

std::vector<std::string> selected_values(const html::Document& soup, const std::string& pattern) {
    std::vector<std::string> values;
    for (const auto& select :
         soup.find_all("select", {{.name = "name", .value = html::Pattern{pattern}}}))
        values.push_back(selected_value(select));
    return values;
}

// The value at `index`, which a page must hold.
const std::string& required_value(const std::vector<std::string>& values, std::size_t index,
                                  std::string_view what) {
    if (index >= values.size())
        throw std::out_of_range("timer " + std::to_string(index) + " has no " + std::string(what) +
                                " selection");
    return values[index];
}

}  // namespace

TimerSettings IXSInterface::_timer_names_vals_from_soup(const html::Document& soup) {
    std::vector<std::string> names;
    for (const auto& cell :
         soup.find_all("td", {{.name = "class", .value = "paramdetail"},
                              {.name = "id", .value = html::Pattern{R"(timer\.(\d){1,5}\.name)"}}}))
        names.push_back(cell.text());
    const auto minutes = selected_values(soup, R"(timer\.minute\.(\d){1,5})");
    const auto seconds = selected_values(soup, R"(timer\.second\.(\d){1,5})");
    const auto tenths = selected_values(soup, R"(timer\.tenth\.(\d){1,5})");

    const std::size_t positions =
        std::max({names.size(), minutes.size(), seconds.size(), tenths.size()});
    TimerSettings timer_vals;
    for (std::size_t k = 0; k < positions; ++k) {
        const std::int64_t set_ms =
            milliseconds_of(parse_decimal(required_value(minutes, k, "minutes")),
                            parse_decimal(required_value(seconds, k, "seconds")),
                            k < tenths.size() ? parse_decimal(tenths[k]) : 0);
        // Selections past the last name cell share the key that holds no name.
        timer_vals.insert_or_assign(
            k < names.size() ? std::optional<std::string>(names[k]) : std::nullopt, set_ms);
    }
    return timer_vals;
}

void IXSInterface::_get_timers_info() {
    TimerSettings timer_vals;
    std::vector<std::string> tmr_urls;
    std::size_t last_tv_len = 0;
    for (const ProgramKind& kind : PROGRAM_KINDS) {
        bool pulled_new_info = true;
        for (std::size_t n = 0; pulled_new_info; ++n) {
            const std::string number = std::to_string(n);
            tmr_urls.push_back(_url() + "status" + std::string(kind.tmr_url_mod) +
                               "_vital_timer_statuses_realtime.html?page=" + number + "&");
            const std::string page_url = _url() + "configuration_" + std::string(kind.v_nv) +
                                         "timers.html?page=" + number + "&";
            const std::string page_text = _get_page(page_url).text();
            const html::Document soup = _soup_from_page_text(page_text, page_url);
            for (const auto& [name, set_ms] : _timer_names_vals_from_soup(soup))
                timer_vals.insert_or_assign(name, set_ms);
            if (timer_vals.size() == last_tv_len) {
                pulled_new_info = false;
                tmr_urls.pop_back();
            } else if (n >= MAX_PAGES) {
                // A unit that adds new names on every page would keep the walk going for ever.
                // Page MAX_PAGES, counted from 0, is one more than the status pages may count.
                throw_too_many_pages(page_url, page_text);
            }
            last_tv_len = timer_vals.size();
        }
    }
    _timer_settings.store(timer_vals);
    _timer_urls.store(std::move(tmr_urls));
    _emit_sig(IXSMessage(IXSInterfaceSendSignals::TIMER_SETTINGS, std::move(timer_vals)));
}

}  // namespace logixsweb
