#pragma once
// A one-shot timer thread: created with an interval and a target, started, asked whether its
// thread is still alive, and waited for. It is never cancelled: once started, the target runs
// when the interval has passed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform {

// Waiting for a timer from the timer's own thread would never return.
class TimerJoinError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The target reports its own failures (the device clients emit them as messages), so an
// exception that escapes it is dropped on the timer's thread instead of ending the process.
// start(), is_alive() and join() may be called from any thread, also concurrently.
class OneShotTimer {
public:
    OneShotTimer(std::chrono::milliseconds interval, std::function<void()> target);
    // Waits for the thread; on the timer's own thread (the target dropping its last owner) it
    // lets the thread finish on its own instead, as waiting there would never return.
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Starts the thread; the target runs once the interval has passed. A second call throws
    // std::logic_error: a timer fires once.
    void start();
    // True from start() until the target has returned.
    bool is_alive() const;
    // True when called on the timer's own thread, where join() would throw.
    bool on_own_thread() const;
    // Waits until the thread has ended; returns at once when it was never started. Throws
    // TimerJoinError when called on the timer's own thread.
    void join();

private:
    // The wait of join() and of the destructor: the first caller takes the thread and waits for
    // it without holding the lock, since the target may itself call start(); later callers wait
    // until that wait is over.
    void _wait_for_thread();

    std::chrono::milliseconds _interval;
    std::function<void()> _target;  // moved into the thread by start()
    std::mutex _thread_mutex;  // guards _thread, _started and _joining; never held while waiting
    std::condition_variable _joined;  // notified when the wait for the thread is over
    std::thread _thread;
    bool _started = false;
    bool _joining = false;  // a caller has taken _thread and waits for it
    // Shared with the thread, which may outlive the timer when the destructor runs on it.
    std::shared_ptr<std::atomic<bool>> _alive;
};

}  // namespace platform
