#pragma once
// A one-shot timer thread: created with an interval and a target, started, asked whether its
// thread is still alive, and waited for. It is never cancelled: once started, the target runs
// when the interval has passed.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace platform {

// Waiting for a timer from the timer's own thread would never return.
class TimerJoinError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OneShotTimer {
public:
    OneShotTimer(std::chrono::milliseconds interval, std::function<void()> target);
    ~OneShotTimer();  // waits for the thread
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Starts the thread; the target runs once the interval has passed.
    void start();
    // True from start() until the target has returned.
    bool is_alive() const;
    // Waits until the thread has ended; throws TimerJoinError when called on the timer's thread.
    void join();

private:
    std::chrono::milliseconds _interval;
    std::function<void()> _target;
    std::thread _thread;
    std::atomic<bool> _alive{false};
};

}  // namespace platform
