#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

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
    std::promise<void> release;
    auto released = release.get_future().share();
    OneShotTimer timer(0ms, [released] { released.wait(); });
    timer.start();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(timer.is_alive());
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

TEST(OneShotTimer, SeveralThreadsMayWait) {
    std::promise<void> release;
    auto released = release.get_future().share();
    OneShotTimer timer(0ms, [released] { released.wait(); });
    timer.start();
    std::thread a([&] { timer.join(); });
    std::thread b([&] { timer.join(); });
    std::this_thread::sleep_for(10ms);
    release.set_value();
    a.join();
    b.join();
    EXPECT_FALSE(timer.is_alive());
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
