// What the benchmark programs share: wall-clock and CPU time of the process, and a bounded wait
// for a state the library's workers reach by themselves.
#pragma once

#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace velk::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User and system time of the whole process; 0 where it is not measured (Windows builds, which
// run the benchmarks only to see that they build and start).
inline double cpuSeconds() {
#if defined(_WIN32)
    return 0.0;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

template <class Condition>
bool waitFor(Condition condition, double limitSeconds = 10) {
    const auto start = Clock::now();
    while (!condition()) {
        if (secondsSince(start) > limitSeconds) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

}  // namespace velk::bench
