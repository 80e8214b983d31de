// velk_soak: long runs of the library against the simulated box, with faults, under a watchdog.
//
//   velk_soak [--short] [--parts open-close,unplug,four-boxes,faults,disk,secrets]
//             [--seed N] [--speed N] [--cycles N] [--unplugs N]
//             [--four-box-minutes M] [--fault-minutes M] [--folder PATH]
//
// --short is the form CI runs: fewer cycles, a quarter minute of four boxes, half a minute of
// faults, the clock at ten times real time. Every run prints its seed; the same seed replays
// the same faults in the same order (the threads' timing still varies). The run ends with
// status 1 when a check failed, 3 when the watchdog saw a call outlive its bound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "Parts.h"
#include "ProcessCounts.h"
#include "Secrets.h"
#include "SoundPattern.h"
#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Watchdog.h"

namespace {

using namespace velk::soak;

const std::map<std::string, void (*)(SoakRun&)> kParts = {
    {"open-close", openAndClose}, {"unplug", unplugging}, {"four-boxes", fourBoxes},
    {"faults", randomFaults},     {"disk", fullDisk},     {"secrets", secrets},
};
const char* const kOrder[] = {"open-close", "unplug", "four-boxes", "faults", "disk", "secrets"};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "velk_soak: %s\n", problem);
    std::exit(2);
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma - from);
        if (!item.empty()) {
            items.push_back(item);
        }
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return items;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    options.programPath = argv[0];
    options.seed =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
        1000000007ull;
    // The short form first, so that what the command line sets besides wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            applyShortForm(options);
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage((arg + " needs a value").c_str());
            }
            return argv[++i];
        };
        if (arg == "--short") {
            continue;
        }
        if (arg == "--parts") {
            options.parts = splitList(value());
        } else if (arg == "--seed") {
            options.seed = std::strtoull(value().c_str(), nullptr, 10);
        } else if (arg == "--speed") {
            options.speed = static_cast<std::uint32_t>(std::atoi(value().c_str()));
        } else if (arg == "--cycles") {
            options.openCloseCycles = std::atoi(value().c_str());
        } else if (arg == "--unplugs") {
            options.unplugCycles = std::atoi(value().c_str());
        } else if (arg == "--four-box-minutes") {
            options.fourBoxMinutes = std::atof(value().c_str());
        } else if (arg == "--fault-minutes") {
            options.faultMinutes = std::atof(value().c_str());
        } else if (arg == "--folder") {
            options.folder = value();
        } else if (arg == "--disk-child") {
            options.diskLimit = std::atoll(value().c_str());
            options.diskFile = value();
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    options.speed = std::max<std::uint32_t>(options.speed, 1);
    for (const std::string& part : options.parts) {
        if (kParts.count(part) == 0) {
            usage(("unknown part " + part).c_str());
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    exactHeapCountOrReexec(argv);
    Options options = parseOptions(argc, argv);
    // Before anything reads the key settings: the library and the simulated box both take it.
    useSoakDeviceKey();
    Velk_SelectDriver("sim");
    velk::platform::Clock::setSpeed(options.speed);
    SoakRun run(options);
    run.captureNotices(true);

    if (options.diskLimit >= 0) {
        const int status = fullDiskChild(run);
        run.captureNotices(false);
        return status;
    }
    const std::string mix = checkMixLeavesLineAlone();
    if (!mix.empty()) {
        std::printf("velk_soak: the sound patterns cannot be told apart in the mix: %s\n",
                    mix.c_str());
        return 2;
    }

    std::printf("velk_soak: seed %llu, clock at %u x real time, %u cores, folder %s\n",
                static_cast<unsigned long long>(options.seed), options.speed,
                std::thread::hardware_concurrency(), run.options().folder.c_str());
    std::fflush(stdout);
    Watchdog::start(options.speed, options.seed);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> parts = options.parts;
    if (parts.empty()) {
        for (const char* part : kOrder) {
#if defined(_WIN32)
            if (options.shortForm && std::strcmp(part, "faults") == 0) {
                std::printf(
                    "== faults: left out of the short form under Windows: the random "
                    "faults have been run natively only; run them with --parts faults\n");
                continue;
            }
#endif
            parts.emplace_back(part);
        }
    }
    for (const std::string& part : parts) {
        std::printf("== %s\n", part.c_str());
        std::fflush(stdout);
        const auto partStart = std::chrono::steady_clock::now();
        kParts.at(part)(run);
        std::printf("  (%.1f s)\n", secondsSince(partStart));
    }
    Watchdog::stop();
    // No notice may reach the run once it is gone.
    run.captureNotices(false);

    std::printf("== calls under the watchdog (ms of the library's clock)\n");
    Watchdog::printFigures(stdout);
    run.figure(Watchdog::longestAgainstBound());
    run.figure("the process was held off the processor for " +
               std::to_string(Watchdog::starvedMs()) + " ms of the library's clock");
    std::printf("== figures (seed %llu, %u cores, clock %u x, %.1f min)\n",
                static_cast<unsigned long long>(options.seed), std::thread::hardware_concurrency(),
                options.speed, secondsSince(start) / 60);
    for (const std::string& line : run.figures()) {
        std::printf("  %s\n", line.c_str());
    }
    const int failures = run.failures();
    if (failures == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(run.options().folder, ignored);
    }
    std::printf("velk_soak: %s (%d failed checks; seed %llu)\n",
                failures == 0 ? "passed" : "FAILED", failures,
                static_cast<unsigned long long>(options.seed));
    return failures == 0 ? 0 : 1;
}
