// Every sleep and every timed wait of the library and of the simulated box goes through this
// clock. It runs in real time unless a test speeds it up, or hooks into each sleep to step the
// program at exactly the poll it wants.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Velk/platform/WakeSignal.h"

namespace velk::platform {

class Clock {
public:
    // Suspends the calling thread for ms milliseconds of clock time.
    static void sleep(std::uint32_t ms);

    // Milliseconds of clock time since an arbitrary origin; monotonic.
    static std::uint64_t nowMs();

    // Clock milliseconds per real millisecond; 1 is real time.
    static void setSpeed(std::uint32_t factor);
    static std::uint32_t speed();

    // Runs in the sleeping thread at the start of every sleep, with the sleep's length. Tests
    // use it to count polls or to act at one exact poll. An empty function removes it.
    using SleepHook = std::function<void(std::uint32_t ms)>;
    static void setSleepHook(SleepHook hook);

    // A sleep of ms that ends early once wake holds, checked whenever cv is notified: for
    // workers that pause between turns but must answer a close at once. Runs the sleep hook as
    // a sleep does. Returns wake().
    static bool sleepUnlessWoken(std::uint32_t ms, std::condition_variable& cv,
                                 std::unique_lock<std::mutex>& lock,
                                 const std::function<bool()>& wake);

    // Waits on cv until pred holds or the clock reaches deadlineMs; returns pred().
    static bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          std::uint64_t deadlineMs, const std::function<bool()>& pred);
};

// The poll loop of the library: repeat { count += 1; sleep; stop if count > limit or done }.
// Returns at once, without a sleep, when done already holds. True when done was seen within
// limit sleeps; a completion seen only after sleep limit + 1 is a time-out.
bool pollUntil(std::uint32_t sleepMs, int limit, const std::function<bool()>& done);

// The same poll, each of its sleeps cut short when done holds as wake is notified. The outcome
// is the one the plain poll would have: done seen during sleep k counts as seen after it, so
// success within limit sleeps, a time-out when it comes during sleep limit + 1.
bool pollUntil(std::uint32_t sleepMs, int limit, const std::function<bool()>& done,
               WakeSignal& wake);

// The same, with done told the sleep it looks in (0 before the first): a state that holds
// only in part can note when it began, and the caller tell in time from late.
bool pollUntil(std::uint32_t sleepMs, int limit, const std::function<bool(int sleep)>& done,
               WakeSignal& wake);

}  // namespace velk::platform
