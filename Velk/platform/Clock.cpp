/*
 * Keeps a clock that can run faster than real time and builds sleeps, timed waits and poll loops
 * on it. Lengths in clock milliseconds are divided by the speed to get real time, while nowMs
 * reads a timeline that setSpeed rebases under its lock. Polls without a WakeSignal go through
 * Clock::sleep; those with one go through sleepUnlessWoken, which runs the sleep hook and then
 * waits for a notification or the deadline.
 */
#include "Velk/platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Velk/platform/Immortal.h"

namespace velk::platform {
namespace {

using RealClock = std::chrono::steady_clock;

// Clock time is real time scaled by the speed since the last change of speed.
struct Timeline {
    std::mutex lock;
    RealClock::time_point realBase = RealClock::now();
    double clockBaseMs = 0.0;
    std::uint32_t speed = 1;
};

Timeline& timeline() {
    static Timeline t;
    return t;
}

// Copy of Timeline::speed that sleeps read without the timeline's lock; setSpeed keeps it at 1 or
// more.
std::atomic<std::uint32_t> g_speed{1};
std::atomic<bool> g_hooked{false};
std::mutex g_hookLock;
// Read by workers that may still sleep while the process exits.
Immortal<std::shared_ptr<Clock::SleepHook>> g_hook;

// The caller holds t.lock, so that base and speed match. With clockBaseMs 500, speed 10 and 20
// real ms since realBase, the result is 500 + 20 * 10 = 700.
double clockMsLocked(const Timeline& t, RealClock::time_point now) {
    const std::chrono::duration<double, std::milli> real = now - t.realBase;
    return t.clockBaseMs + real.count() * t.speed;
}

std::chrono::microseconds realFor(std::uint64_t clockMs) {
    const std::uint64_t micros = clockMs * 1000 / g_speed.load(std::memory_order_relaxed);
    // At speed 4000, 2 clock ms give 2000 / 4000 = 0, raised to 1 microsecond so that a wait never
    // has zero length.
    return std::chrono::microseconds(std::max<std::uint64_t>(micros, 1));
}

}  // namespace

namespace {

void runSleepHook(std::uint32_t ms) {
    if (!g_hooked.load(std::memory_order_acquire)) {
        return;
    }
    std::shared_ptr<Clock::SleepHook> hook;
    {
        // The copied pointer keeps the function alive while it runs outside the lock, so a hook
        // may replace or remove itself.
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_hook.get();
    }
    if (hook) {
        (*hook)(ms);
    }
}

}  // namespace

void Clock::sleep(std::uint32_t ms) {
    runSleepHook(ms);
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    // Some systems return early from short sleeps (Windows rounds them down to nothing); a
    // poll limit counts sleeps, so each must last its full time.
    const auto end = RealClock::now() + realFor(ms);
    std::this_thread::sleep_until(end);
    while (RealClock::now() < end) {
        std::this_thread::yield();
    }
}

std::uint64_t Clock::nowMs() {
    Timeline& t = timeline();
    std::lock_guard<std::mutex> guard(t.lock);
    return static_cast<std::uint64_t>(clockMsLocked(t, RealClock::now()));
}

void Clock::setSpeed(std::uint32_t factor) {
    factor = std::max<std::uint32_t>(factor, 1);
    Timeline& t = timeline();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto now = RealClock::now();
    // The time so far is banked at the old speed before the new one applies, or the clock would
    // jump. After 100 real ms at speed 1, a change to 10 continues from 100; 5 real ms later it
    // reads 150.
    t.clockBaseMs = clockMsLocked(t, now);
    t.realBase = now;
    t.speed = factor;
    g_speed.store(factor, std::memory_order_relaxed);
}

std::uint32_t Clock::speed() {
    return g_speed.load(std::memory_order_relaxed);
}

void Clock::setSleepHook(SleepHook hook) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_hook.get() = hook ? std::make_shared<SleepHook>(std::move(hook)) : nullptr;
    g_hooked.store(g_hook.get() != nullptr, std::memory_order_release);
}

bool Clock::sleepUnlessWoken(std::uint32_t ms, std::condition_variable& cv,
                             std::unique_lock<std::mutex>& lock,
                             const std::function<bool()>& wake) {
    // The hook runs without the caller's lock, so it may take that lock to change state; waitUntil
    // tests wake first and so sees such a change.
    lock.unlock();
    runSleepHook(ms);
    lock.lock();
    return waitUntil(cv, lock, nowMs() + ms, wake);
}

bool Clock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                      std::uint64_t deadlineMs, const std::function<bool()>& pred) {
    while (!pred()) {
        const std::uint64_t now = nowMs();
        if (now >= deadlineMs) {
            return pred();
        }
        // The remainder is worked out anew after each wake-up, so spurious wake-ups and speed
        // changes do not move the deadline.
        cv.wait_for(lock, realFor(deadlineMs - now));
    }
    return true;
}

bool pollUntil(std::uint32_t sleepMs, int limit, const std::function<bool()>& done) {
    if (done()) {
        return true;
    }
    for (int count = 1;; ++count) {
        Clock::sleep(sleepMs);
        // With limit 2, done is asked after sleeps 1 and 2; the third sleep ends in false without
        // asking again.
        if (count > limit) {
            return false;
        }
        if (done()) {
            return true;
        }
    }
}

}  // namespace velk::platform

namespace velk::platform {

bool pollUntil(std::uint32_t sleepMs, int limit, const std::function<bool()>& done,
               WakeSignal& wake) {
    return pollUntil(
        sleepMs, limit, [&](int) { return done(); }, wake);
}

bool pollUntil(std::uint32_t sleepMs, int limit, const std::function<bool(int sleep)>& done,
               WakeSignal& wake) {
    // This first call runs without wake.lock and the later ones with it held, so done must not
    // lock it itself.
    if (done(0)) {
        return true;
    }
    for (int count = 1;; ++count) {
        std::unique_lock<std::mutex> lock(wake.lock);
        if (Clock::sleepUnlessWoken(sleepMs, wake.cv, lock, [&] { return done(count); })) {
            return count <= limit;
        }
        if (count > limit) {
            return false;
        }
    }
}

}  // namespace velk::platform
