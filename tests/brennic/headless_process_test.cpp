// brennic-run as a real process against the simulated box: what a signal or a failed write
// does to the run and to the recording's file. Each test waits for the line that shows the
// recording running before it acts.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "ChildProcess.h"
#include "ScratchFolder.h"
#include "Velk/sound/WavFile.h"

namespace brennic::test {
namespace {

const std::string kProgram = BRENNIC_RUN_PROGRAM;

std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string lastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        last = line;
    }
    return last;
}

// The recording's file when it is finished: whole blocks of sound under a header with its
// sizes. Nothing when there is no file.
std::optional<std::string> finishedRecording(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    const std::string bytes = fileBytes(path);
    EXPECT_GE(bytes.size(), velk::sound::kWavHeaderSize);
    if (bytes.size() < velk::sound::kWavHeaderSize) {
        return bytes;
    }
    const auto sound = static_cast<std::uint32_t>(bytes.size() - velk::sound::kWavHeaderSize);
    const velk::sound::WavHeader header = velk::sound::makeWavHeader(sound);
    EXPECT_EQ(bytes.substr(0, header.size()), std::string(header.begin(), header.end()))
        << "the header's sizes are not the file's";
    EXPECT_EQ(sound % 500, 0u);
    return bytes;
}

// A progress line with some sound recorded: "  1.0 s  8000 bytes recorded".
bool recordingRuns(const std::string& line) {
    return line.find(" bytes recorded") != std::string::npos &&
           line.find("  0 bytes recorded") == std::string::npos;
}

struct SignalCase {
    const char* name;
    int signal;
    int exit;
    const char* reason;
};

class HeadlessProcessTest : public ::testing::TestWithParam<SignalCase> {
protected:
    ScratchFolder folder_{std::string("headless-process-") + GetParam().name};
};

TEST_P(HeadlessProcessTest, ASignalStopsTheRecordingAndFinishesItsFile) {
    ChildProcess run(kProgram, {"--simulate-call", "13812345678", "--seconds", "600"},
                     "errors.txt");
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.waitForLine(recordingRuns), "") << run.output();
    run.signal(GetParam().signal);
    EXPECT_EQ(run.finish(), GetParam().exit) << run.output();
    EXPECT_EQ(fileBytes("errors.txt"), GetParam().reason);
    const std::optional<std::string> file = finishedRecording("CallSignalFile.wav");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(lastLine(run.output())
                  .rfind("CallSignalFile.wav: " + std::to_string(file->size()) + " bytes, ", 0),
              0u)
        << run.output();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HeadlessProcessTest,
    ::testing::Values(SignalCase{"SIGINT", SIGINT, 130,
                                 "brennic-run: interrupted by SIGINT: the recording is stopped\n"},
                      SignalCase{
                          "SIGTERM", SIGTERM, 143,
                          "brennic-run: interrupted by SIGTERM: the recording is stopped\n"}),
    [](const ::testing::TestParamInfo<SignalCase>& param) {
        return std::string(param.param.name);
    });

// A write that fails part-way through the recording (here at the process's file size limit;
// a full disk fails the same write): the run says so and leaves a finished file or none.
TEST(HeadlessProcess, AFailedWriteEndsTheRunWithAFinishedFileOrNone) {
    ScratchFolder folder("headless-process-failed-write");
    // The header, four blocks and half of the fifth.
    constexpr rlim_t kLimit = 48 + 4 * 500 + 250;
    ChildProcess run(kProgram, {"--simulate-call", "13812345678", "--seconds", "2"}, "errors.txt",
                     kLimit);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 6) << run.output();
    const std::string reason = lastLine(fileBytes("errors.txt"));
    EXPECT_EQ(reason.rfind("brennic-run: the recording failed", 0), 0u) << reason;
    const std::optional<std::string> file = finishedRecording("CallSignalFile.wav");
    if (file.has_value()) {
        EXPECT_LE(file->size(), 48u + 4 * 500);
        EXPECT_NE(reason.find("CallSignalFile.wav keeps what was recorded before: " +
                              std::to_string(file->size()) + " bytes"),
                  std::string::npos)
            << reason;
    } else {
        EXPECT_NE(reason.find("; CallSignalFile.wav was unfinished and is removed"),
                  std::string::npos)
            << reason;
    }
}

}  // namespace
}  // namespace brennic::test

#endif
