// What every part of the soak shares: the options of the run, its random numbers, its scratch
// folder, the notices the library shows, and the findings that fail the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace velk::soak {

struct Options {
    // The parts to run, in the order given; empty runs them all.
    std::vector<std::string> parts;
    std::uint64_t seed = 0;
    // Milliseconds of the library's clock per real millisecond.
    std::uint32_t speed = 1;
    int openCloseCycles = 1000;
    int unplugCycles = 200;
    // Wall-clock minutes of the four-box run and of the random faults.
    double fourBoxMinutes = 3;
    double faultMinutes = 10;
    std::string folder;
    // The program itself, for the child processes of the full-disk part.
    std::string programPath;
    bool shortForm = false;
    // For the child process of the full-disk part: the file size limit and the file.
    std::int64_t diskLimit = -1;
    std::string diskFile;
};

// The options of the short form that CI runs, on top of what the command line gave.
void applyShortForm(Options& options);

class SoakRun {
public:
    explicit SoakRun(Options options);

    const Options& options() const { return options_; }

    // A generator of its own for each user, derived from the run's seed and the user's name, so
    // that the faults of one part do not depend on how many numbers another part drew.
    std::mt19937_64 random(const std::string& user, int index = 0) const;

    // A path in the run's scratch folder.
    std::string path(const std::string& name) const;

    // A failed check: printed at once with the seed, and the run ends with status 1.
    void fail(const std::string& part, const std::string& what);
    void expect(bool holds, const std::string& part, const std::string& what) {
        if (!holds) {
            fail(part, what);
        }
    }
    int failures() const;

    // Figures for the summary at the end, in the order reported.
    void figure(const std::string& line);
    std::vector<std::string> figures() const;

    // The notices the library showed since the last take, in UTF-8.
    std::vector<std::string> takeNotices();
    // Every notice of the run.
    std::vector<std::string> allNotices() const;
    // Installs the run's notice handler, or none (the library then writes to standard error).
    void captureNotices(bool capture);

private:
    static void onNotice(const char* utf8, void* context);

    Options options_;
    mutable std::mutex lock_;
    int failures_ = 0;
    std::vector<std::string> figures_;
    std::vector<std::string> notices_;
    std::vector<std::string> allNotices_;
};

// Real-time helpers. Waits on what the workers do by themselves are bounded in clock time, so
// that they mean the same at any clock speed, with a real-time floor for a loaded machine.
bool waitFor(const std::function<bool()>& condition, std::uint64_t clockMs);
void sleepClock(std::uint64_t clockMs);
double secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace velk::soak
