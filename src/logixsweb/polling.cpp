// Live status scrapes, the polling chain of one-shot timers, and its stop.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>

#include "logixsweb/error_trace.h"
#include "logixsweb/ixs_interface.h"
#include "logixsweb/time_texts.h"
#include "platform/interrupt.h"

namespace logixsweb {
namespace html = platform::html;
using RunningTimers = std::set<std::pair<std::string, std::int64_t>>;

StatusMap IXSInterface::get_status_once() {
    _keep_polling = false;
    return _scrape_full_status();
}

void IXSInterface::retry_connection() {
    stop_polling_status();
    _keep_polling = true;
    attempt_login();
}

StatusMap IXSInterface::_scrape_full_status() {
    std::vector<html::Element> all_rows;
    std::vector<html::Element> all_tmr_rows;
    // One snapshot of each list and of the settings for the whole scrape, so that a run of
    // _collect_program_info meanwhile cannot give the status map and the marking different views.
    const auto status_urls = _status_urls.snapshot();
    const auto timer_urls = _timer_urls.snapshot();
    const auto timer_settings = _timer_settings.snapshot();
    const auto start = std::chrono::steady_clock::now();

    for (const auto& url : *status_urls) _add_rows_from_pages(url, all_rows);
    for (const auto& url : *timer_urls) _add_rows_from_pages(url, all_tmr_rows);
    StatusMap curr_status = _bs_from_html_rows(all_rows, *timer_settings);
    const RunningTimers tmr_msgs = _tmr_message_from_html_rows(all_tmr_rows);
    _set_timer_messages(curr_status, tmr_msgs, *timer_settings);

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double duration =
        round_to_tenth(took.count() + std::chrono::duration<double>(_refresh_rate).count());
    IXSMessage message(IXSInterfaceSendSignals::CURRENT_STATUSES,
                       CurrentStatuses{true, curr_status});
    message.add(IXSInterfaceSendSignals::STATUS_UPDATE_DURATION, duration);
    const auto exists = _exists;
    _emit_sig(message);

    if (*exists) _arm_next_timer();
    return curr_status;
}

std::optional<StatusMap> IXSInterface::_try_scrape_full_status() {
    const auto exists = _exists;
    try {
        return _scrape_full_status();
    } catch (const platform::Interrupted&) {
        throw;  // not an error: it ends the chain, as it ends the run
    } catch (...) {
        // A receiver connected directly may throw anything, and may have deleted the client
        // first, leaving nobody to tell.
        if (*exists)
            _emit_sig(IXSMessage(IXSInterfaceSendSignals::ERROR_SIGNAL,
                                 make_error_report(std::current_exception())));
        return std::nullopt;
    }
}

void IXSInterface::_arm_next_timer() {
    std::vector<std::shared_ptr<platform::OneShotTimer>> finished;
    {
        std::lock_guard lock(_armed_mutex);
        if (_keep_polling && !_closing) {
            auto timer = std::make_shared<platform::OneShotTimer>(
                std::chrono::duration_cast<std::chrono::milliseconds>(_refresh_rate),
                [this] { _try_scrape_full_status(); });
            // Started under the lock: a stop that finds the timer in the list must also find
            // it started, or its wait would return before the timer has run.
            timer->start();
            _polling_timer.store(timer);
            _armed_timers.push_back(std::move(timer));
        }
        // A finished timer's thread has left its target; reclaiming it waits only for the
        // thread's exit, outside the lock.
        const auto done = std::stable_partition(
            _armed_timers.begin(), _armed_timers.end(),
            [](const auto& timer) { return timer->is_alive() || timer->on_own_thread(); });
        finished.assign(std::make_move_iterator(done),
                        std::make_move_iterator(_armed_timers.end()));
        _armed_timers.erase(done, _armed_timers.end());
    }
}

void IXSInterface::stop_polling_status() {
    _stop_polling(true);
}

void IXSInterface::_stop_polling(bool refuse_on_own_thread) {
    _keep_polling = false;
    for (;;) {
        std::vector<std::shared_ptr<platform::OneShotTimer>> pending;
        {
            std::lock_guard lock(_armed_mutex);
            pending = _armed_timers;
        }
        if (auto latest = _polling_timer.load();
            latest && std::find(pending.begin(), pending.end(), latest) == pending.end())
            pending.push_back(std::move(latest));
        // A timer cannot wait for itself: refuse before waiting for any other.
        if (refuse_on_own_thread)
            for (const auto& timer : pending)
                if (timer->on_own_thread()) timer->join();  // throws platform::TimerJoinError
        // A pending timer still runs its last scrape, which finds the flag clear.
        for (const auto& timer : pending)
            if (!timer->on_own_thread()) timer->join();
        std::lock_guard lock(_armed_mutex);
        std::erase_if(_armed_timers, [&](const auto& timer) {
            return std::find(pending.begin(), pending.end(), timer) != pending.end();
        });
        // Timers armed meanwhile came from scrapes that tested the flag before it was cleared;
        // a flag set again means that polling was started anew, which this stop leaves alone,
        // unless the client is being deleted.
        if (_armed_timers.empty() || (_keep_polling && !_closing)) return;
    }
}

void IXSInterface::_add_rows_from_pages(const std::string& page_url,
                                        std::vector<html::Element>& table_rows) const {
    const std::string page_text = _get_page(page_url).text();
    const html::Document soup = _soup_from_page_text(page_text, page_url);
    const auto table = soup.find("table", {{.name = "class", .value = "statustable"}});
    if (!table)
        throw WebpageFormatError("Page URL:\n" + page_url + "\nWeb Page text:\n" + page_text);
    for (auto& row : table->find_all("tr")) table_rows.push_back(std::move(row));
}

StatusMap IXSInterface::_bs_from_html_rows(const std::vector<html::Element>& rows,
                                           const std::optional<TimerSettings>& timer_settings) {
    StatusMap curr_status;
    for (const auto& row : rows) {
        const auto name_cell = row.find("td", {{.name = "class", .value = "statusname"}});
        if (!name_cell) continue;
        const std::string name = name_cell->text();
        const bool state = row.find("td", {{.name = "class", .value = "status_true"}}).has_value();
        std::optional<ClearSetRunTimes> times;
        if (timer_settings) {
            if (const std::int64_t* set_ms = timer_settings->find(name))
                times = ClearSetRunTimes{"-1.0 sec.", set_time_text(*set_ms),
                                         state ? "Complete" : "0.0 sec."};
        }
        curr_status.insert_or_assign(name, {state, std::move(times)});
    }
    return curr_status;
}

RunningTimers IXSInterface::_tmr_message_from_html_rows(const std::vector<html::Element>& rows) {
    static const RE2 remaining_pattern(R"((\d{2}):(\d{2})\.?(\d)?)");
    RunningTimers tmr_msgs;
    for (const auto& row : rows) {
        const auto name_cells = row.find_all("td", {{.name = "class", .value = "statusname"}});
        const auto remaining_cell = row.find("td", {{.name = "class", .value = "timervalue"}});
        if (name_cells.empty() || !remaining_cell) continue;
        // A row with a single name cell is not a timer row this client can read.
        const std::string name = name_cells.at(1).text();
        std::string minutes;
        std::string seconds;
        std::string tenths;
        if (!RE2::PartialMatch(remaining_cell->text(), remaining_pattern, &minutes, &seconds,
                               &tenths))
            continue;
        const std::int64_t remaining_ms =
            milliseconds_of(parse_decimal(minutes), parse_decimal(seconds),
                            tenths.empty() ? 0 : parse_decimal(tenths));
        if (remaining_ms > 0) tmr_msgs.emplace(name, remaining_ms);
    }
    return tmr_msgs;
}

void IXSInterface::_set_timer_messages(StatusMap& curr_status, const RunningTimers& tmr_msgs,
                                       const std::optional<TimerSettings>& timer_settings) {
    for (const auto& [name, remaining_ms] : tmr_msgs) {
        auto* entry = curr_status.find(name);
        if (!entry || !timer_settings) continue;
        const std::int64_t* set_ms = timer_settings->find(name);
        if (!set_ms) continue;
        if (!entry->second)
            throw IXSInterfaceException("Unexpected 'None' timer message.\ncurr_msg=None");
        const double elapsed = std::max(
            (static_cast<double>(*set_ms) - static_cast<double>(remaining_ms)) / 1000.0, 0.0);
        *entry = {false, ClearSetRunTimes{entry->second->clear_time, entry->second->set_time,
                                          tenths_text(elapsed)}};
    }
}

}  // namespace logixsweb
