/*
 * Keeps the state of one soak run: its options, failure count, figures and the notices the library
 * shows. Notices arrive through a static callback that finds the run by its context pointer. One
 * mutex guards the count and the lists, so several threads can report to the same run. The free
 * functions at the end measure waits, partly on the library's clock and partly in real time.
 */
#include "SoakRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace velk::soak {

void applyShortForm(Options& options) {
    options.shortForm = true;
    options.openCloseCycles = 100;
    options.unplugCycles = 20;
    options.fourBoxMinutes = 0.25;
    options.faultMinutes = 0.5;
    // The host-write hand-over gives a block about 200 ms of the library's clock to be taken;
    // at ten times real time that is 20 ms, less than a player under ThreadSanitizer or wine
    // may need, so those run at four times real time.
#if defined(__SANITIZE_THREAD__) || defined(_WIN32)
    options.speed = std::max<std::uint32_t>(options.speed, 4);
#else
    // max only ever raises the speed: 1 becomes 10, while a requested 20 stays.
    options.speed = std::max<std::uint32_t>(options.speed, 10);
#endif
}

SoakRun::SoakRun(Options options) : options_(std::move(options)) {
    // A folder given in the options is used as it is. Otherwise process 1234 with seed 7 gets
    // velk-soak-1234-7 under the temporary directory.
    if (options_.folder.empty()) {
#if defined(_WIN32)
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        // Shared temporary folders get a name of this run alone.
        options_.folder =
            (std::filesystem::temp_directory_path() /
             ("velk-soak-" + std::to_string(pid) + "-" + std::to_string(options_.seed)))
                .string();
    }
    std::filesystem::create_directories(options_.folder);
}

std::mt19937_64 SoakRun::random(const std::string& user, int index) const {
    // seed_seq keeps 32 bits of each value, so the 64-bit seed goes in as two halves. The same
    // seed, user and index restart the same sequence, while another user or index gets its own.
    // std::hash differs between standard libraries, so a sequence need not repeat across them.
    std::seed_seq seq{static_cast<std::uint32_t>(options_.seed),
                      static_cast<std::uint32_t>(options_.seed >> 32),
                      static_cast<std::uint32_t>(std::hash<std::string>{}(user)),
                      static_cast<std::uint32_t>(index)};
    return std::mt19937_64(seq);
}

std::string SoakRun::path(const std::string& name) const {
    return (std::filesystem::path(options_.folder) / name).string();
}

void SoakRun::fail(const std::string& part, const std::string& what) {
    // Held over the printing too, so that lines from fail and figure do not mix.
    std::lock_guard<std::mutex> guard(lock_);
    ++failures_;
    std::printf("FAIL [%s] %s (seed %llu)\n", part.c_str(), what.c_str(),
                static_cast<unsigned long long>(options_.seed));
    std::fflush(stdout);
}

int SoakRun::failures() const {
    std::lock_guard<std::mutex> guard(lock_);
    return failures_;
}

void SoakRun::figure(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    figures_.push_back(line);
    std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<std::string> SoakRun::figures() const {
    std::lock_guard<std::mutex> guard(lock_);
    return figures_;
}

std::vector<std::string> SoakRun::takeNotices() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> taken;
    // The swap empties the pending list under the lock, so a notice is taken once; allNotices_
    // still keeps it.
    taken.swap(notices_);
    return taken;
}

std::vector<std::string> SoakRun::allNotices() const {
    std::lock_guard<std::mutex> guard(lock_);
    return allNotices_;
}

void SoakRun::captureNotices(bool capture) {
    // The library is handed a bare pointer to this run, so the run must outlive the time its
    // handler is set.
    Velk_SetNoticeHandler(capture ? &SoakRun::onNotice : nullptr, capture ? this : nullptr);
}

void SoakRun::onNotice(const char* utf8, void* context) {
    auto* self = static_cast<SoakRun*>(context);
    // The mutex is not recursive: code that already holds lock_ must not call anything that could
    // show a notice on the same thread.
    std::lock_guard<std::mutex> guard(self->lock_);
    self->notices_.emplace_back(utf8);
    self->allNotices_.emplace_back(utf8);
}

bool waitFor(const std::function<bool()>& condition, std::uint64_t clockMs) {
    const std::uint64_t end = platform::Clock::nowMs() + clockMs;
    // At ten times real time, 2000 ms of the library's clock pass in 200 ms, too short for a busy
    // machine. Giving up therefore needs both limits to pass, which takes at least about two real
    // seconds.
    const auto realFloor = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (platform::Clock::nowMs() > end && std::chrono::steady_clock::now() > realFloor) {
            // One last look, in case the condition came true after the loop tested it.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void sleepClock(std::uint64_t clockMs) {
    // The argument is cut to 32 bits, so it must stay below 2^32 ms, about 49 days.
    platform::Clock::sleep(static_cast<std::uint32_t>(clockMs));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velk::soak
