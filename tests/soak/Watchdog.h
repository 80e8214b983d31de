// The watchdog: every library call the soak makes runs under it, with the bound documented for
// that call. A call that outlives its bound (plus an allowance for the machine, below) ends the
// run at once with the name of the call, so that a hang is a failure and never a stuck run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace velk::soak {

// The longest a call may take, in milliseconds of the library's clock, and how many sleeps of
// the library make that up.
struct Bound {
    std::uint64_t ms = 0;
    std::uint64_t sleeps = 0;
};

constexpr Bound operator+(Bound a, Bound b) {
    return Bound{a.ms + b.ms, a.sleeps + b.sleeps};
}
constexpr Bound operator*(std::uint64_t times, Bound b) {
    return Bound{times * b.ms, times * b.sleeps};
}
// One sleep.
constexpr Bound sleepOf(std::uint32_t ms) {
    return Bound{ms, 1};
}
// The library's poll loop with a limit: it gives up after limit + 1 sleeps.
constexpr Bound polls(std::uint32_t sleepMs, int limit) {
    return static_cast<std::uint64_t>(limit + 1) * sleepOf(sleepMs);
}

// What the machine may add to a bound, which the library does not control: each sleep may end
// up to kSleepSlackMs late and the call as a whole may be held kCallSlackMs by the scheduler
// (both real milliseconds, so they scale with the clock's speed), and a tenth of the bound for
// everything else. On top, a call may run as long as the process was measured starved while
// it ran (Watchdog::starvedMs). A call that runs longer than all that fails the run.
inline constexpr double kSleepSlackMs = 1.0;
inline constexpr double kCallSlackMs = 1000.0;
std::uint64_t allowance(Bound bound, std::uint32_t speed);

class Watchdog {
public:
    // Starts the thread that watches the calls in flight; seed is named when it fails the run.
    static void start(std::uint32_t speed, std::uint64_t seed);
    static void stop();

    template <typename Call>
    static auto run(const char* name, int device, Bound bound, Call&& call) {
        const int entry = begin(name, device, bound);
        if constexpr (std::is_void_v<decltype(call())>) {
            std::forward<Call>(call)();
            end(entry);
        } else {
            auto result = std::forward<Call>(call)();
            end(entry);
            return result;
        }
    }

    // For every call name: how often, the longest seen, and its bound.
    static void printFigures(std::FILE* out);
    // Clock milliseconds the process was held off the processor so far, as the watchdog
    // measured it (see g_starvedMs).
    static std::uint64_t starvedMs();
    // Holds off the watchdog's looks at the scheduler, which open files, while a part counts
    // the process's handles.
    static std::unique_lock<std::mutex> holdLooks();
    // The longest call seen against its bound, as one line for the summary.
    static std::string longestAgainstBound();

private:
    static int begin(const char* name, int device, Bound bound);
    static void end(int entry);
};

}  // namespace velk::soak
