#include "platform/one_shot_timer.h"

#include <utility>

namespace platform {

namespace {

// The state of the timer whose thread this is (null on every other thread). Only compared, never
// followed: it tells join() and the destructor that they run on the timer's own thread, which
// they cannot wait for. The state, not the timer, identifies it: the thread keeps the state
// alive, so no other timer can have that address meanwhile, whereas the timer itself may be gone
// and its memory reused.
thread_local const void* current_timer_state = nullptr;

}  // namespace

OneShotTimer::OneShotTimer(std::chrono::milliseconds interval, std::function<void()> target)
    : _interval(interval),
      _target(std::move(target)),
      _alive(std::make_shared<std::atomic<bool>>(false)) {}

OneShotTimer::~OneShotTimer() {
    if (current_timer_state == _alive.get()) {
        // The thread owns everything it still uses (target, flag), so it may run on alone.
        std::lock_guard lock(_thread_mutex);
        if (_thread.joinable()) _thread.detach();
        return;
    }
    _wait_for_thread();
}

void OneShotTimer::start() {
    std::lock_guard lock(_thread_mutex);
    if (_started) throw std::logic_error("a one-shot timer can be started only once");
    _started = true;
    _alive->store(true, std::memory_order_release);
    auto run = [interval = _interval, target = std::move(_target), alive = _alive]() mutable {
        current_timer_state = alive.get();
        std::this_thread::sleep_for(interval);
        try {
            if (target) target();
        } catch (...) {
            // The target reports its own errors; nothing is left here to tell them to.
        }
        // Dropped while the thread still counts as the timer's own: what the target holds may
        // own this very timer, whose destructor must then know not to wait for itself.
        target = nullptr;
        // Release: whoever sees the timer dead also sees everything the target did.
        alive->store(false, std::memory_order_release);
        current_timer_state = nullptr;
    };
    try {
        _thread = std::thread(std::move(run));
    } catch (...) {
        _alive->store(false, std::memory_order_release);
        throw;
    }
}

bool OneShotTimer::is_alive() const {
    return _alive->load(std::memory_order_acquire);
}

bool OneShotTimer::on_own_thread() const {
    return current_timer_state == _alive.get();
}

void OneShotTimer::join() {
    if (current_timer_state == _alive.get()) {
        throw TimerJoinError("a timer cannot wait for itself on its own thread");
    }
    _wait_for_thread();
}

void OneShotTimer::_wait_for_thread() {
    std::unique_lock lock(_thread_mutex);
    if (!_thread.joinable()) {
        // Not started, already waited for, or taken by another caller, whose wait ends with
        // the thread.
        _joined.wait(lock, [this] { return !_joining; });
        return;
    }
    std::thread thread = std::move(_thread);
    _joining = true;
    lock.unlock();
    thread.join();
    lock.lock();
    _joining = false;
    _joined.notify_all();
}

}  // namespace platform
