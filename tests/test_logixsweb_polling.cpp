#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.h"
#include "support/ixs_client.h"

namespace {

using namespace logixsweb;
using test_support::FakeIxsUnit;
using S = IXSInterfaceSendSignals;
using Times = ClearSetRunTimes;
namespace html = platform::html;

// The rows of a status table written as `rows`; the document lives as long as its rows.
std::vector<html::Element> rows_of(const std::string& rows) {
    return html::Document::parse("<table class=\"statustable\">" + rows + "</table>")
        .find_all("tr");
}
std::string status_row(const std::string& name, bool state) {
    return "<tr><td class=\"statusname\">" + name + "</td><td class=\"" +
           (state ? "status_true" : "status_false") + "\">x</td></tr>";
}
std::string timer_row(const std::string& name, const std::string& remaining) {
    return "<tr><td class=\"statusname\">Vital Timer</td><td class=\"statusname\">" + name +
           "</td><td class=\"timervalue\">" + remaining + "</td></tr>";
}

TEST(IXSStatusRows, StatusMapFromRows) {
    const TimerSettings settings{{"TMR A", 2500}, {"TMR B", 60000}};
    const auto rows =
        rows_of(status_row("XR", false) + "<tr><th>heading</th></tr>" + status_row("TMR A", true) +
                status_row("TMR B", false) + status_row(" XR", true) + status_row("XR", true));
    EXPECT_EQ(IXSInterface::_bs_from_html_rows(rows, settings),
              (StatusMap{{"XR", {true, std::nullopt}},
                         {"TMR A", {true, Times{"-1.0 sec.", "2.5 sec.", "Complete"}}},
                         {"TMR B", {false, Times{"-1.0 sec.", "60.0 sec.", "0.0 sec."}}},
                         {" XR", {true, std::nullopt}}}));
    // Without settings no entry has times.
    EXPECT_EQ(IXSInterface::_bs_from_html_rows(rows, std::nullopt).at("TMR A"),
              (std::pair<bool, std::optional<Times>>{true, std::nullopt}));
}

TEST(IXSStatusRows, RunningTimersFromRows) {
    const auto running = IXSInterface::_tmr_message_from_html_rows(
        rows_of(timer_row("A", "01:02.3") + timer_row("B", "01:02") + timer_row("C", "00:75") +
                timer_row("D", "00:00.0") + timer_row("E", "00:00") + timer_row("F", "1:02") +
                timer_row("G", "left 00:04.5 of 00:09") + timer_row("A", "01:02.3") +
                "<tr><td class=\"statusname\">H</td></tr>" + status_row("I", true)));
    EXPECT_EQ(running, (std::set<std::pair<std::string, std::int64_t>>{
                           {"A", 62300}, {"B", 62000}, {"C", 75000}, {"G", 4500}}));
    // A remaining cell beside a single name cell is a row the client cannot read.
    const auto single =
        rows_of("<tr><td class=\"statusname\">A</td><td class=\"timervalue\">00:01</td></tr>");
    try {
        IXSInterface::_tmr_message_from_html_rows(single);
        FAIL() << "no error";
    } catch (const IXSInterfaceException&) {
        FAIL() << "a client error";
    } catch (const std::out_of_range&) {
    }
}

TEST(IXSStatusRows, MarkingRunningTimers) {
    const TimerSettings settings{{"A", 5000}, {"B", 2000}, {"C", 1000}};
    StatusMap status{{"A", {true, Times{"-1.0 sec.", "5.0 sec.", "Complete"}}},
                     {"B", {false, Times{"-1.0 sec.", "2.0 sec.", "0.0 sec."}}},
                     {"X", {true, std::nullopt}}};
    IXSInterface::_set_timer_messages(status, {{"A", 3700}, {"B", 3000}, {"X", 100}, {"Z", 100}},
                                      settings);
    EXPECT_EQ(status, (StatusMap{{"A", {false, Times{"-1.0 sec.", "5.0 sec.", "1.3 sec."}}},
                                 {"B", {false, Times{"-1.0 sec.", "2.0 sec.", "0.0 sec."}}},
                                 {"X", {true, std::nullopt}}}));
    // Settings that name a timer the map holds without times: the map came from other settings.
    StatusMap stale{{"C", {true, std::nullopt}}};
    try {
        IXSInterface::_set_timer_messages(stale, {{"C", 100}}, settings);
        FAIL() << "no error";
    } catch (const WebpageFormatError&) {
        FAIL() << "not a page error";
    } catch (const IXSInterfaceException& e) {
        EXPECT_STREQ(e.what(), "Unexpected 'None' timer message.\ncurr_msg=None");
    }
    IXSInterface::_set_timer_messages(stale, {{"C", 100}}, std::nullopt);
    EXPECT_EQ(stale.at("C"), (std::pair<bool, std::optional<Times>>{true, std::nullopt}));
}

class IXSPolling : public ::testing::Test, protected test_support::LoggedInIxsClient {
protected:
    // Reads the page lists and the timer settings, as a host does before it polls.
    void prepare() {
        client->_collect_program_info();
        unit.clear_requests();
        log->clear();
    }
    std::size_t status_messages() const { return log->with(S::CURRENT_STATUSES).size(); }
    // Every timer the client holds a handle of, armed or finished.
    std::vector<std::shared_ptr<platform::OneShotTimer>> timers() {
        std::lock_guard lock(client->_armed_mutex);
        auto all = client->_armed_timers;
        if (auto latest = client->_polling_timer.load()) all.push_back(latest);
        return all;
    }
    static bool any_alive(const std::vector<std::shared_ptr<platform::OneShotTimer>>& all) {
        for (const auto& timer : all)
            if (timer->is_alive()) return true;
        return false;
    }
    void start_chain() {
        auto request = std::make_shared<IXSRequest>(
            IXSRequest{{IXSInterfaceReceiveSignals::START_POLLING_STATUS, {}}});
        client->receive_signal(request);
    }
};

TEST_F(IXSPolling, FullScrapeOfTheSampleUnit) {
    prepare();
    const StatusMap statuses = client->get_status_once();
    EXPECT_EQ(statuses,
              (StatusMap{{"XR", {true, std::nullopt}},
                         {"GATE DOWN", {false, std::nullopt}},
                         {"TMR 1", {false, Times{"-1.0 sec.", "5.0 sec.", "1.3 sec."}}},
                         {"TMR 2", {true, Times{"-1.0 sec.", "90.5 sec.", "Complete"}}},
                         {"LAMP OK", {true, std::nullopt}},
                         {"TMR 3", {false, Times{"-1.0 sec.", "10.0 sec.", "0.0 sec."}}},
                         {"TMR NV", {false, Times{"-1.0 sec.", "2.5 sec.", "0.0 sec."}}}}));
    EXPECT_EQ(get_targets(),
              (std::vector<std::string>{"/status_all_statuses_realtime.html?page=0&",
                                        "/status_all_statuses_realtime.html?page=1&",
                                        "/status_vital_timer_statuses_realtime.html?page=0&",
                                        "/status_vital_timer_statuses_realtime.html?page=1&",
                                        "/status_non_vital_timer_statuses_realtime.html?page=0&"}));
    const auto messages = log->all();
    ASSERT_EQ(messages.size(), 1u);
    const auto& entries = messages[0].entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, S::CURRENT_STATUSES);
    EXPECT_EQ(entries[1].first, S::STATUS_UPDATE_DURATION);
    EXPECT_EQ(std::get<CurrentStatuses>(entries[0].second), (CurrentStatuses{true, statuses}));
    EXPECT_GE(std::get<double>(entries[1].second), 1.0);
    EXPECT_TRUE(timers().empty());
}

TEST_F(IXSPolling, ScrapeWithoutPagesSendsNoRequest) {
    EXPECT_TRUE(client->get_status_once().empty());
    EXPECT_TRUE(unit.requests().empty());
    const auto messages = log->all();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].get<CurrentStatuses>(S::CURRENT_STATUSES), (CurrentStatuses{true, {}}));
    EXPECT_EQ(messages[0].get<double>(S::STATUS_UPDATE_DURATION), 1.0);
}

TEST_F(IXSPolling, PageWithoutStatusTableFailsTheScrape) {
    prepare();
    unit.set_live_faults({.missing_table = true});
    const std::string url = unit.root_url() + "status_all_statuses_realtime.html?page=0&";
    try {
        client->get_status_once();
        FAIL() << "no error";
    } catch (const WebpageFormatError& e) {
        const std::string head = "Page URL:\n" + url + "\nWeb Page text:\n<html>";
        EXPECT_EQ(std::string(e.what()).substr(0, head.size()), head);
    }
    EXPECT_TRUE(log->all().empty());
}

TEST_F(IXSPolling, ChainTicksUntilStopWhichLeavesNoTimer) {
    prepare();
    start_chain();
    ASSERT_TRUE(log->wait_for(S::CURRENT_STATUSES, 3));
    client->stop_polling_status();
    EXPECT_FALSE(client->_keep_polling);
    EXPECT_FALSE(any_alive(timers()));
    EXPECT_TRUE(client->_armed_timers.empty());
    const std::size_t after_stop = status_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(status_messages(), after_stop);
    EXPECT_TRUE(log->with(S::ERROR_SIGNAL).empty());
}

TEST_F(IXSPolling, OneStopEndsASecondChainToo) {
    prepare();
    start_chain();
    start_chain();
    ASSERT_TRUE(log->wait_for(S::CURRENT_STATUSES, 4));
    const auto both = timers();
    client->stop_polling_status();
    EXPECT_FALSE(any_alive(both));
    EXPECT_FALSE(any_alive(timers()));
    EXPECT_TRUE(client->_armed_timers.empty());
}

TEST_F(IXSPolling, FailingTickSendsOneErrorAndEndsTheChain) {
    prepare();
    start_chain();
    ASSERT_TRUE(log->wait_for(S::CURRENT_STATUSES, 2));
    unit.set_live_faults({.missing_table = true});
    ASSERT_TRUE(log->wait_for(S::ERROR_SIGNAL, 1));
    // The failed tick armed nothing: once its thread is done no timer is left.
    while (any_alive(timers())) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t statuses = status_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(status_messages(), statuses);
    const auto errors = log->with(S::ERROR_SIGNAL);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].size(), 1u);
    const auto& [error, trace] = errors[0].get<ErrorReport>(S::ERROR_SIGNAL);
    EXPECT_THROW(std::rethrow_exception(error), WebpageFormatError);
    EXPECT_EQ(trace.rfind("logixsweb::WebpageFormatError: Page URL:\n", 0), 0u) << trace;
    EXPECT_TRUE(client->_keep_polling);
}

TEST_F(IXSPolling, StatusOnceDuringPollingLetsThePendingTimerRunOnce) {
    prepare();
    start_chain();
    ASSERT_TRUE(log->wait_for(S::CURRENT_STATUSES, 1));
    const std::size_t before = status_messages();
    const StatusMap fresh = client->get_status_once();
    EXPECT_EQ(fresh.size(), 7u);
    EXPECT_FALSE(client->_keep_polling);
    client->stop_polling_status();
    // Its own scrape, and the one of the timer pending at the call, which armed nothing.
    EXPECT_GE(status_messages(), before + 2);
    EXPECT_FALSE(any_alive(timers()));
    EXPECT_TRUE(client->_armed_timers.empty());
}

TEST_F(IXSPolling, RetryConnectionStopsAndLogsInWithoutAScrape) {
    prepare();
    start_chain();
    ASSERT_TRUE(log->wait_for(S::CURRENT_STATUSES, 1));
    client->retry_connection();
    EXPECT_TRUE(client->_keep_polling);
    EXPECT_FALSE(any_alive(timers()));
    const auto members = log->members();
    EXPECT_EQ(members.back(), S::LOGIN_SUCCESS);
    log->clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_TRUE(log->all().empty());
}

// A timer thread that outlived its client would scrape through freed memory (the sanitizer
// builds report it).
TEST_F(IXSPolling, DestroyingThePollingClientWaitsForItsTimers) {
    prepare();
    start_chain();
    ASSERT_TRUE(log->wait_for(S::CURRENT_STATUSES, 2));
    const auto armed = timers();
    client.reset();
    EXPECT_FALSE(any_alive(armed));
}

// Set once the thread that armed it has ended, past the last of its code: a thread-local
// destructor, run as the thread exits, signals it.
class ThreadEnd {
public:
    // Called on the thread to watch.
    void arm() {
        thread_local Watch watch;
        watch.state = _state;
    }
    // False when a generous bound passes first.
    bool wait() const {
        std::unique_lock lock(_state->mutex);
        return _state->changed.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return _state->ended; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };
    struct Watch {
        std::shared_ptr<State> state;
        ~Watch() {
            if (!state) return;
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->changed.notify_all();
        }
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

struct NotAnError {};

// A receiver connected directly runs on the timer's thread and may delete the client there or
// throw anything: that thread touches nothing of a deleted client, reports every other error
// but the user's interrupt, and ends.
TEST_F(IXSPolling, ReceiverOnATimerThreadMayDeleteTheClientOrThrow) {
    enum class Throws { NOTHING, NOT_AN_ERROR, INTERRUPT };
    struct Case {
        const char* name;
        bool second_chain;      // another chain's timer, held by the test, is pending meanwhile
        bool delete_on_status;  // deletes the client on the tick's status message
        Throws throws;          // after that, on the same message
        bool delete_on_error;   // deletes the client on the ERROR_SIGNAL of the tick
        bool error_reported;
    };
    const Case cases[] = {
        {"deletes", false, true, Throws::NOTHING, false, false},
        {"deletes, another timer pending", true, true, Throws::NOTHING, false, false},
        {"deletes, then throws", false, true, Throws::NOT_AN_ERROR, false, false},
        {"throws", false, false, Throws::NOT_AN_ERROR, false, true},
        {"throws, deletes on the error", false, false, Throws::NOT_AN_ERROR, true, true},
        {"throws the interrupt", false, false, Throws::INTERRUPT, false, false},
    };
    const auto main_thread = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!client) {
            client = std::make_unique<IXSInterface>(unit.address(),
                                                    std::string(FakeIxsUnit::DEFAULT_USERNAME),
                                                    std::string(FakeIxsUnit::DEFAULT_PASSWORD));
            client->attempt_login();
            log = std::make_unique<test_support::IxsMessageLog>(*client);
        }
        prepare();
        ThreadEnd ticked_thread_end;
        std::atomic<bool> acted{false};
        // Held while this thread still uses `client`, which a receiver may reset.
        std::mutex setting_up;
        QObject::connect(client.get(), &IXSInterface::ixs_sig, [&](const IXSMessage& message) {
            if (std::this_thread::get_id() == main_thread) return;  // the chain's first scrape
            { const std::lock_guard set_up(setting_up); }
            if (message.contains(S::ERROR_SIGNAL)) {
                if (c.delete_on_error) client.reset();
                return;
            }
            if (acted.exchange(true)) return;  // the first tick only
            ticked_thread_end.arm();
            if (c.delete_on_status) client.reset();
            if (c.throws == Throws::NOT_AN_ERROR) throw NotAnError{};
            if (c.throws == Throws::INTERRUPT) throw platform::Interrupted{};
        });
        std::unique_lock setup(setting_up);
        start_chain();
        if (c.second_chain) start_chain();
        // Held here, a timer is not waited for as the client's members go, only by the client.
        const auto held = c.second_chain ? timers() : decltype(timers()){};
        setup.unlock();
        ASSERT_TRUE(ticked_thread_end.wait());
        EXPECT_EQ(client == nullptr, c.delete_on_status || c.delete_on_error);
        const auto errors = log->with(S::ERROR_SIGNAL);
        EXPECT_EQ(errors.size(), c.error_reported ? 1u : 0u);
        if (c.error_reported && !errors.empty()) {
            const auto& [error, trace] = errors[0].get<ErrorReport>(S::ERROR_SIGNAL);
            EXPECT_THROW(std::rethrow_exception(error), NotAnError);
            EXPECT_FALSE(trace.empty());
        }
        client.reset();  // its receiver refers to this case
    }
}

// The owner deletes the client while a pending timer's scrape reaches a receiver that restarts
// polling, as a host may on every status: the restart arms no timer, since none would be waited
// for, and no timer thread outlives the client (the sanitizer build reports one that scrapes the
// freed client).
TEST_F(IXSPolling, ReceiverRestartingPollingDuringTheDeletionArmsNoTimer) {
    prepare();
    IXSInterface* const deleted = client.get();
    const auto main_thread = std::this_thread::get_id();
    std::promise<void> ticked;
    std::atomic<bool> acted{false};
    std::vector<std::shared_ptr<platform::OneShotTimer>> armed_after_restart;
    QObject::connect(deleted, &IXSInterface::ixs_sig, [&](const IXSMessage&) {
        if (std::this_thread::get_id() == main_thread || acted.exchange(true)) return;
        ticked.set_value();
        // The deletion has begun once it has cleared the polling flag; it waits for this thread.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (deleted->_keep_polling && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        deleted->receive_signal(std::make_shared<IXSRequest>(
            IXSRequest{{IXSInterfaceReceiveSignals::START_POLLING_STATUS, {}}}));
        const std::lock_guard lock(deleted->_armed_mutex);
        armed_after_restart = deleted->_armed_timers;
    });
    start_chain();
    ticked.get_future().wait();
    client.reset();
    EXPECT_FALSE(any_alive(armed_after_restart));
}

// Settings replaced while scrapes run never give a scrape two different views of them.
TEST_F(IXSPolling, SettingsReplacedDuringScrapesAreReadOncePerScrape) {
    prepare();
    std::atomic<bool> done{false};
    std::thread replacer([&] {
        for (int i = 0; !done; ++i)
            client->_timer_settings.store(i % 2 ? std::optional<TimerSettings>()
                                                : TimerSettings{{"TMR 1", 5000}});
    });
    for (int i = 0; i < 20; ++i) EXPECT_NO_THROW(client->get_status_once());
    done = true;
    replacer.join();
}

}  // namespace
