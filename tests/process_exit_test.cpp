// A process ends promptly whatever devices it left open: returning from main, calling exit from
// a busy state, or after unloading the library. The signal-test program, for one, exits with
// its device open by design. Each case runs tests/exit/exit_probe.cpp as a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <optional>

#include "WindowsChildProcess.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

using namespace std::chrono_literals;

// A hang is for ever; this only keeps a broken build from holding the suite.
constexpr auto kHangBound = 30s;
constexpr long long kExitBoundMs = 1000;

long long wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string programDirectory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string self(path, length);
    return self.substr(0, self.find_last_of("\\/") + 1);
#else
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    std::string self(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    return self.substr(0, self.find_last_of('/') + 1);
#endif
}

struct Outcome {
    bool ended = false;
    int exitCode = -1;
    long long endedAtMs = 0;
};

// Runs the probe and waits for it; a probe still running after kHangBound is killed.
Outcome runProbe(const std::string& mode, const std::string& timeFile) {
    Outcome outcome;
#if defined(_WIN32)
    const velk::test::WindowsChildProcess probe(programDirectory() + "velk_exit_probe.exe",
                                                mode + " \"" + timeFile + "\"");
    if (!probe.started()) {
        return outcome;
    }
    const std::optional<DWORD> code = probe.exitCode(static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kHangBound).count()));
    outcome.endedAtMs = wallMs();
    if (code) {
        outcome.ended = true;
        outcome.exitCode = static_cast<int>(*code);
    }
#else
    const std::string program = programDirectory() + "velk_exit_probe";
    char* const args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode.c_str()),
                          const_cast<char*>(timeFile.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, args, environ) != 0) {
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return outcome;
        }
        std::this_thread::sleep_for(2ms);
    }
    outcome.endedAtMs = wallMs();
    outcome.ended = WIFEXITED(status);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return outcome;
}

long long stampedMs(const std::string& timeFile) {
    std::ifstream in(timeFile);
    long long ms = 0;
    in >> ms;
    return ms;
}

TEST(ProcessExit, EndsWithinASecondWhateverTheLibraryStillHasOpen) {
    for (const char* mode : {"return", "absent", "busy", "unload"}) {
        const std::string timeFile = "exit_probe_" + std::string(mode) + ".time";
        std::remove(timeFile.c_str());
        const Outcome outcome = runProbe(mode, timeFile);
        ASSERT_TRUE(outcome.ended) << mode << ": still running after the bound, killed";
        EXPECT_EQ(outcome.exitCode, 0) << mode;
        const long long stamped = stampedMs(timeFile);
        ASSERT_GT(stamped, 0) << mode << ": the probe did not reach its end";
        EXPECT_LT(outcome.endedAtMs - stamped, kExitBoundMs) << mode;
        std::remove(timeFile.c_str());
        std::remove((timeFile + ".wav").c_str());
    }
}

}  // namespace
