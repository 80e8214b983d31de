// Whose CPU time it is: the process's threads by name, and, of the library's workers' time, the
// part spent inside the driver backend. The simulated box has no threads of its own: it runs
// inside the library's driver calls, on the library's threads, so that a worker's time is the
// library's and the box's together until the calls are metered apart.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Velk/platform/Driver.h"

#if defined(__linux__)
#include <pthread.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#endif

namespace velk::bench {

// What a group of threads has used: CPU seconds, and how often they went to sleep and were
// woken (voluntary switches), each wake-up being a cost of its own.
struct ThreadUse {
    double seconds = 0;
    double wakeups = 0;
};

// The use of each live thread of this process, summed by thread name; empty where the system
// does not tell (Windows builds). Nanosecond figures from the scheduler's own count, as the
// share measured is far below the 10 ms of a clock tick.
inline std::map<std::string, ThreadUse> useByThreadName() {
    std::map<std::string, ThreadUse> use;
#if defined(__linux__)
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::ifstream schedstat(task.path() / "schedstat");
        std::ifstream status(task.path() / "status");
        std::string name;
        std::uint64_t onCpuNs = 0;
        if (!std::getline(comm, name) || !(schedstat >> onCpuNs)) {
            continue;
        }
        ThreadUse& sum = use[name];
        sum.seconds += static_cast<double>(onCpuNs) / 1e9;
        for (std::string line; std::getline(status, line);) {
            constexpr char kVoluntary[] = "voluntary_ctxt_switches:";
            if (line.rfind(kVoluntary, 0) == 0) {
                sum.wakeups += std::stod(line.substr(sizeof kVoluntary - 1));
            }
        }
    }
#endif
    return use;
}

inline ThreadUse operator-(const ThreadUse& a, const ThreadUse& b) {
    return {a.seconds - b.seconds, a.wakeups - b.wakeups};
}

// What changed between two readings, per name; threads that ended in between are not counted.
template <typename Value>
std::map<std::string, Value> changedSince(const std::map<std::string, Value>& before,
                                          const std::map<std::string, Value>& after) {
    std::map<std::string, Value> change;
    for (const auto& [name, value] : after) {
        const auto old = before.find(name);
        change[name] = value - (old != before.end() ? old->second : Value{});
    }
    return change;
}

// The process's backend, metered: each call's CPU time on the calling thread, summed by that
// thread's name. Installed in place of the backend it wraps (platform::installDriverForTests).
class MeteredDriver final : public platform::Driver {
public:
    explicit MeteredDriver(platform::Driver& inner) : inner_(inner) {}

    const char* name() const override { return inner_.name(); }
    platform::InterfaceSet openInterfaceSet(const platform::Guid& interfaceClass) override {
        Meter m(*this);
        return inner_.openInterfaceSet(interfaceClass);
    }
    platform::InterfaceLookup interfacePath(platform::InterfaceSet set,
                                            const platform::Guid& interfaceClass,
                                            std::uint32_t index, std::string& path) override {
        Meter m(*this);
        return inner_.interfacePath(set, interfaceClass, index, path);
    }
    void closeInterfaceSet(platform::InterfaceSet set) override {
        Meter m(*this);
        inner_.closeInterfaceSet(set);
    }
    platform::DriverHandle open(const char* path) override {
        Meter m(*this);
        return inner_.open(path);
    }
    bool control(platform::DriverHandle handle, std::uint32_t code, const void* in,
                 std::uint32_t inSize, void* out, std::uint32_t outSize) override {
        Meter m(*this);
        return inner_.control(handle, code, in, inSize, out, outSize);
    }
    bool read(platform::DriverHandle handle, void* buffer, std::uint32_t size,
              std::uint32_t* transferred) override {
        Meter m(*this);
        return inner_.read(handle, buffer, size, transferred);
    }
    bool write(platform::DriverHandle handle, const void* buffer, std::uint32_t size) override {
        Meter m(*this);
        return inner_.write(handle, buffer, size);
    }
    void close(platform::DriverHandle handle) override {
        Meter m(*this);
        inner_.close(handle);
    }

    // CPU seconds spent inside the backend so far, by the calling threads' names.
    std::map<std::string, double> secondsByThreadName() {
        std::lock_guard lock(mutex_);
        return seconds_;
    }

private:
    static double threadCpuSeconds() {
#if defined(__linux__)
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#else
        return 0.0;
#endif
    }

    static std::string threadName() {
#if defined(__linux__)
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return name;
#else
        return {};
#endif
    }

    // One call, timed from its start to its end on the calling thread.
    class Meter {
    public:
        explicit Meter(MeteredDriver& driver) : driver_(driver), start_(threadCpuSeconds()) {}
        ~Meter() {
            const double spent = threadCpuSeconds() - start_;
            std::lock_guard lock(driver_.mutex_);
            driver_.seconds_[threadName()] += spent;
        }
        Meter(const Meter&) = delete;
        Meter& operator=(const Meter&) = delete;

    private:
        MeteredDriver& driver_;
        double start_;
    };

    platform::Driver& inner_;
    std::mutex mutex_;
    std::map<std::string, double> seconds_;
};

}  // namespace velk::bench
