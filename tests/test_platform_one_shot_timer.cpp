#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/one_shot_timer.h"

namespace {

using namespace std::chrono_literals;
using platform::OneShotTimer;
using platform::TimerJoinError;

TEST(OneShotTimer, RunsTargetOnceAfterInterval) {
    std::atomic<int> runs{0};
    std::promise<std::chrono::steady_clock::time_point> ran_at;
    OneShotTimer timer(50ms, [&] {
        ++runs;
        ran_at.set_value(std::chrono::steady_clock::now());
    });
    EXPECT_FALSE(timer.is_alive());
    const auto started = std::chrono::steady_clock::now();
    timer.start();
    EXPECT_TRUE(timer.is_alive());
    timer.join();
    EXPECT_FALSE(timer.is_alive());
    EXPECT_EQ(runs, 1);
    EXPECT_GE(ran_at.get_future().get() - started, 50ms);
    timer.join();  // a second wait returns at once
    EXPECT_THROW(timer.start(), std::logic_error);
    EXPECT_EQ(runs, 1);
}

TEST(OneShotTimer, AliveUntilTargetReturns) {
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    OneShotTimer timer(0ms, [&started, released] {
        started.set_value();
        released.wait();
    });
    timer.start();
    started.get_future().wait();
    EXPECT_TRUE(timer.is_alive());  // the target runs
    release.set_value();
    timer.join();
    EXPECT_FALSE(timer.is_alive());
}

TEST(OneShotTimer, JoinWithoutStartReturns) {
    bool ran = false;
    OneShotTimer timer(0ms, [&] { ran = true; });
    timer.join();
    EXPECT_FALSE(timer.is_alive());
    EXPECT_FALSE(ran);
}

TEST(OneShotTimer, JoinFromOwnThreadThrows) {
    std::promise<bool> threw;
    OneShotTimer* self = nullptr;
    OneShotTimer timer(0ms, [&] {
        try {
            self->join();
            threw.set_value(false);
        } catch (const TimerJoinError&) {
            threw.set_value(true);
        }
    });
    self = &timer;
    timer.start();
    EXPECT_TRUE(threw.get_future().get());
    timer.join();
}

TEST(OneShotTimer, ExceptionFromTargetIsDropped) {
    OneShotTimer timer(0ms, [] { throw std::runtime_error("reported elsewhere"); });
    timer.start();
    timer.join();
    EXPECT_FALSE(timer.is_alive());
}

// Each waiter returns only once the target has: the first to come waits for the thread, the
// others for that wait to end.
TEST(OneShotTimer, SeveralThreadsMayWait) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> returned{false};
    OneShotTimer timer(0ms, [released, &returned] {
        released.wait();
        returned = true;
    });
    timer.start();
    std::promise<void> waiting[3];
    std::atomic<int> saw_target_return{0};
    std::vector<std::thread> waiters;
    for (auto& signal : waiting)
        waiters.emplace_back([&] {
            signal.set_value();
            timer.join();
            if (returned) ++saw_target_return;
        });
    // The target is held until every waiter is on its way into join().
    for (auto& signal : waiting) signal.get_future().wait();
    EXPECT_TRUE(timer.is_alive());
    release.set_value();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(saw_target_return, 3);
    EXPECT_FALSE(timer.is_alive());
}

// A target that starts its own timer again, and is told that it cannot, while another thread
// waits for that timer: the waiter must not keep the target from its answer. The waiter cannot
// be seen to be inside join(), so the target asks many times, making way between, and the waiter
// has as many chances to get there first.
TEST(OneShotTimer, TargetMayStartItsTimerWhileAnotherThreadWaits) {
    constexpr int STARTS = 1000;
    std::promise<void> waiter_on_its_way;
    std::promise<int> answered;
    std::unique_ptr<OneShotTimer> timer;
    timer = std::make_unique<OneShotTimer>(0ms, [&] {
        waiter_on_its_way.get_future().wait();
        int refused = 0;
        for (int i = 0; i < STARTS; ++i) {
            try {
                timer->start();
            } catch (const std::logic_error&) {
                ++refused;
            }
            std::this_thread::yield();
        }
        answered.set_value(refused);
    });
    timer->start();
    std::thread waiter([&] {
        waiter_on_its_way.set_value();
        timer->join();
    });
    auto answer = answered.get_future();
    if (answer.wait_for(60s) != std::future_status::ready) {
        // The two threads lock each other out: left to leak, so that the report still comes.
        waiter.detach();
        (void)timer.release();
        FAIL() << "the target's second start never returned while another thread waited";
    }
    EXPECT_EQ(answer.get(), STARTS);
    waiter.join();
    EXPECT_FALSE(timer->is_alive());
}

// The polling chain replaces the timer from inside its own target, and the target's captures
// may hold the last owner of the timer: destroying the timer on its own thread must neither
// deadlock nor end the process.
TEST(OneShotTimer, DestroyedOnItsOwnThread) {
    struct Signal {
        std::promise<void> done;
        ~Signal() { done.set_value(); }
    };
    struct Holder {
        Signal signal;  // destroyed after the timer
        std::unique_ptr<OneShotTimer> timer;
    };

    {  // the target drops the timer
        auto holder = std::make_shared<Holder>();
        auto done = holder->signal.done.get_future();
        holder->timer = std::make_unique<OneShotTimer>(0ms, [holder] { holder->timer.reset(); });
        holder->timer->start();
        holder.reset();
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    }
    {  // the target's captures are the timer's last owner
        auto holder = std::make_shared<Holder>();
        auto done = holder->signal.done.get_future();
        holder->timer = std::make_unique<OneShotTimer>(0ms, [holder] {});
        holder->timer->start();
        holder.reset();
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    }
}

}  // namespace
