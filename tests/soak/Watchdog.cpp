#include "Watchdog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "Velk/platform/Clock.h"

namespace velk::soak {
namespace {

using platform::Clock;

struct InFlight {
    std::atomic<bool> taken{false};
    std::atomic<const char*> name{nullptr};
    std::atomic<int> device{0};
    std::atomic<std::uint64_t> startMs{0};
    std::atomic<std::uint64_t> boundMs{0};
    std::atomic<std::uint64_t> limitMs{0};
    // The machine's measured starvation when the call began (see g_starvedMs).
    std::atomic<std::uint64_t> starvedAtStartMs{0};
    std::atomic<bool> running{false};
};

struct Stat {
    std::uint64_t calls = 0;
    std::uint64_t longestMs = 0;
    std::uint64_t boundMs = 0;
    double worstShare = 0;  // longest elapsed / bound among calls with a bound
};

constexpr std::size_t kEntries = 256;
std::array<InFlight, kEntries> g_inFlight;
std::mutex g_statLock;
std::map<std::string, Stat> g_stats;
std::atomic<bool> g_watching{false};
std::thread g_thread;
std::uint32_t g_speed = 1;
std::uint64_t g_seed = 0;
// Clock milliseconds that the process could not run, added up look by look: how much later
// than asked the watchdog's own short sleep ended, or the longest that one of the process's
// threads waited for a core meanwhile, whichever is more. A machine that gives the process a tenth
// of a core holds every worker as it holds the watchdog, so a call is allowed what was measured
// during it.
std::atomic<std::uint64_t> g_starvedMs{0};
constexpr auto kWatchSleep = std::chrono::milliseconds(20);

std::uint64_t starvedDuring(const InFlight& entry) {
    return g_starvedMs.load() - entry.starvedAtStartMs.load();
}

// Each thread takes one entry the first time it calls and keeps it. The entry is not given
// back when the thread ends: a thread_local with a destructor runs after its storage is gone
// under mingw-w64's emulated TLS, and a run starts a few dozen threads at most.
int takeEntry() {
    for (std::size_t i = 0; i < kEntries; ++i) {
        bool expected = false;
        if (g_inFlight[i].taken.compare_exchange_strong(expected, true)) {
            return static_cast<int>(i);
        }
    }
    std::fprintf(stdout, "WATCHDOG: more than %zu threads call the library\n", kEntries);
    std::fflush(stdout);
    std::_Exit(3);
}

[[noreturn]] void failTheRun(const InFlight& late, std::uint64_t now) {
    std::printf(
        "WATCHDOG: %s on device %d has run %llu ms of the library's clock; its bound is %llu ms, "
        "with the allowance %llu ms and %llu ms the process was measured starved (seed %llu)\n",
        late.name.load(), late.device.load(),
        static_cast<unsigned long long>(now - late.startMs.load()),
        static_cast<unsigned long long>(late.boundMs.load()),
        static_cast<unsigned long long>(late.limitMs.load()),
        static_cast<unsigned long long>(starvedDuring(late)),
        static_cast<unsigned long long>(g_seed));
    for (const InFlight& other : g_inFlight) {
        if (&other != &late && other.running.load()) {
            std::printf("WATCHDOG:   also running: %s on device %d for %llu ms\n",
                        other.name.load(), other.device.load(),
                        static_cast<unsigned long long>(now - other.startMs.load()));
        }
    }
    std::fflush(stdout);
    std::_Exit(3);
}

#if defined(__linux__)
// How long the process's threads waited runnable for a core since the last look, in real
// milliseconds: the longest wait of any one thread (from the scheduler's own count in
// /proc/self/task/<tid>/schedstat). The watchdog's own sleep is a poor measure on its own: the
// scheduler favours a thread that wakes from sleep over the busy workers a late call waits
// on. The longest, not the sum, so that the measure never grows faster than time itself and a
// hung call is still caught on a loaded machine.
//
// A look allocates nothing and keeps no file open, so that it never shows in the heap and
// handle counts of the open-close part (which holds the looks off while it counts).
class RunQueueWait {
public:
    std::uint64_t sinceLastLookMs() {
        const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tasks < 0) {
            return 0;
        }
        Waits& now = lists_[(current_ + 1) % 2];
        const Waits& last = lists_[current_];
        now.count = 0;
        std::uint64_t longestNs = 0;
        alignas(8) char listing[4096];
        long got = 0;
        while ((got = ::syscall(SYS_getdents64, tasks, listing, sizeof listing)) > 0) {
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const Entry*>(listing + at);
                at += entry->length;
                const long tid = std::strtol(entry->name, nullptr, 10);
                std::uint64_t waitedNs = 0;
                if (tid <= 0 || now.count == kThreads || !readWait(tasks, tid, waitedNs)) {
                    continue;
                }
                now.tid[now.count] = tid;
                now.waitedNs[now.count++] = waitedNs;
                for (std::size_t i = 0; i < last.count; ++i) {
                    if (last.tid[i] == tid) {
                        longestNs = std::max(longestNs, waitedNs - last.waitedNs[i]);
                    }
                }
            }
        }
        ::close(tasks);
        current_ = (current_ + 1) % 2;
        return longestNs / 1000000;
    }

private:
    static constexpr std::size_t kThreads = 256;
    struct Waits {
        std::size_t count = 0;
        long tid[kThreads] = {};
        std::uint64_t waitedNs[kThreads] = {};
    };
    // The kernel's directory entry as getdents64 returns it.
    struct Entry {
        std::uint64_t inode;
        std::int64_t next;
        unsigned short length;
        unsigned char type;
        char name[1];
    };

    static bool readWait(int tasks, long tid, std::uint64_t& waitedNs) {
        char path[64];
        std::snprintf(path, sizeof path, "%ld/schedstat", tid);
        const int file = ::openat(tasks, path, O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            return false;
        }
        char text[128];
        const ssize_t got = ::read(file, text, sizeof text - 1);
        ::close(file);
        if (got <= 0) {
            return false;
        }
        text[got] = '\0';
        // "<ns on a core> <ns waiting for one> <timeslices>"
        char* end = nullptr;
        std::strtoull(text, &end, 10);
        const char* waited = end;
        waitedNs = std::strtoull(waited, &end, 10);
        return end != waited;
    }

    // The last look's and this look's threads, in turn.
    Waits lists_[2];
    int current_ = 0;
};
#else
class RunQueueWait {
public:
    std::uint64_t sinceLastLookMs() { return 0; }
};
#endif

// Held by each look and by a part that counts the process's handles.
std::mutex g_lookLock;

std::uint64_t lookAtTheScheduler(RunQueueWait& runQueue) {
    std::lock_guard<std::mutex> look(g_lookLock);
    return runQueue.sinceLastLookMs();
}

void watch() {
    // Made once, before the first count of the process's heap: a look allocates nothing.
    static RunQueueWait runQueue;
    lookAtTheScheduler(runQueue);
    while (g_watching.load()) {
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWatchSleep);
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - before - kWatchSleep);
        const std::uint64_t starved =
            std::max<std::uint64_t>(late.count() > 0 ? static_cast<std::uint64_t>(late.count()) : 0,
                                    lookAtTheScheduler(runQueue));
        if (starved > 0) {
            g_starvedMs.fetch_add(starved * g_speed);
        }
        const std::uint64_t now = Clock::nowMs();
        for (const InFlight& entry : g_inFlight) {
            if (entry.running.load() &&
                now > entry.startMs.load() + entry.limitMs.load() + starvedDuring(entry)) {
                failTheRun(entry, now);
            }
        }
    }
}

}  // namespace

std::uint64_t allowance(Bound bound, std::uint32_t speed) {
    const double machine =
        (static_cast<double>(bound.sleeps) * kSleepSlackMs + kCallSlackMs) * speed;
    return bound.ms / 10 + static_cast<std::uint64_t>(machine);
}

void Watchdog::start(std::uint32_t speed, std::uint64_t seed) {
    g_speed = speed;
    g_seed = seed;
    g_watching.store(true);
    g_thread = std::thread(watch);
}

std::unique_lock<std::mutex> Watchdog::holdLooks() {
    return std::unique_lock<std::mutex>(g_lookLock);
}

void Watchdog::stop() {
    g_watching.store(false);
    if (g_thread.joinable()) {
        g_thread.join();
    }
}

int Watchdog::begin(const char* name, int device, Bound bound) {
    thread_local int mine = -1;
    if (mine < 0) {
        mine = takeEntry();
    }
    InFlight& entry = g_inFlight[static_cast<std::size_t>(mine)];
    entry.name.store(name);
    entry.device.store(device);
    entry.boundMs.store(bound.ms);
    entry.limitMs.store(bound.ms + allowance(bound, g_speed));
    entry.starvedAtStartMs.store(g_starvedMs.load());
    entry.startMs.store(Clock::nowMs());
    entry.running.store(true);
    return mine;
}

void Watchdog::end(int index) {
    InFlight& entry = g_inFlight[static_cast<std::size_t>(index)];
    const std::uint64_t elapsed = Clock::nowMs() - entry.startMs.load();
    entry.running.store(false);
    std::lock_guard<std::mutex> guard(g_statLock);
    Stat& stat = g_stats[entry.name.load()];
    ++stat.calls;
    const std::uint64_t bound = entry.boundMs.load();
    if (elapsed > stat.longestMs) {
        stat.longestMs = elapsed;
    }
    stat.boundMs = std::max(stat.boundMs, bound);
    if (bound > 0) {
        stat.worstShare =
            std::max(stat.worstShare, static_cast<double>(elapsed) / static_cast<double>(bound));
    }
}

void Watchdog::printFigures(std::FILE* out) {
    std::lock_guard<std::mutex> guard(g_statLock);
    std::fprintf(out, "  %-26s %9s %11s %11s %8s\n", "call", "calls", "longest ms", "bound ms",
                 "share");
    for (const auto& [name, stat] : g_stats) {
        std::fprintf(out, "  %-26s %9llu %11llu %11llu %7.0f%%\n", name.c_str(),
                     static_cast<unsigned long long>(stat.calls),
                     static_cast<unsigned long long>(stat.longestMs),
                     static_cast<unsigned long long>(stat.boundMs), 100.0 * stat.worstShare);
    }
}

std::uint64_t Watchdog::starvedMs() {
    return g_starvedMs.load();
}

std::string Watchdog::longestAgainstBound() {
    std::lock_guard<std::mutex> guard(g_statLock);
    const std::pair<const std::string, Stat>* longest = nullptr;
    const std::pair<const std::string, Stat>* closest = nullptr;
    for (const auto& named : g_stats) {
        if (longest == nullptr || named.second.longestMs > longest->second.longestMs) {
            longest = &named;
        }
        if (closest == nullptr || named.second.worstShare > closest->second.worstShare) {
            closest = &named;
        }
    }
    if (longest == nullptr) {
        return "no library call watched";
    }
    char line[400];
    std::snprintf(line, sizeof line,
                  "longest library call: %s %llu ms (bound %llu ms); closest to its bound: %s "
                  "at %.0f%% of it",
                  longest->first.c_str(),
                  static_cast<unsigned long long>(longest->second.longestMs),
                  static_cast<unsigned long long>(longest->second.boundMs), closest->first.c_str(),
                  100.0 * closest->second.worstShare);
    return line;
}

}  // namespace velk::soak
