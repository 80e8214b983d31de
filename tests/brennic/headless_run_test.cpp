// The headless run against a stand-in device and a scripted line whose time is the time the
// run sleeps, so that a call of many seconds runs in no time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Brennic/core/HeadlessRun.h"
#include "Brennic/core/RegularFile.h"
#include "RecordingDevice.h"
#include "ScratchFolder.h"
#include "Velk/sound/WavFile.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace brennic::test {
namespace {

// A recording that ends failed at a time of the line, with the system's error number.
struct RecordFailure {
    // Counted on the line's own clock, which starts at 0 when the line is made. The error is
    // returned from this time on, not just once, so a poll that comes later still finds it.
    unsigned atMs = 0;
    int error = 0;  // 0: the recording does not fail
};

// Plays rings, caller numbers and a write failure by a clock that TelSleep alone moves. A run that
// never sleeps therefore sees no time pass, and the results depend on the lengths slept and not on
// the machine's speed.
class ScriptedLine : public LineWatch {
public:
    ScriptedLine(Log& log, std::vector<unsigned> ringsMs,
                 std::vector<std::pair<unsigned, std::string>> numbers, RecordFailure failure)
        : log_(log), rings_(std::move(ringsMs)), numbers_(std::move(numbers)), failure_(failure) {}

    // Asking clears the bit, so a ring is reported once. Rings that fall within the same sleep
    // share the one bit and are reported as a single ring.
    int CheckCallStatus() override { return std::exchange(callBit_, false) ? 1 : 0; }
    int Read_Call_Nmb(char* out) override {
        callBit_ = false;  // as the library's read does
        std::string number;
        // The walk goes to the end of the list and the last entry already due wins, so entries
        // must be given in ascending time. With the single entry {1500, "13812345678"}, a read at
        // 1400 gives an empty text and a read at 1500 gives the number.
        for (const auto& [atMs, text] : numbers_) {
            if (atMs <= nowMs_) {
                number = text;
            }
        }
        // The caller's buffer must have room for the number and its closing zero, since its size
        // is not passed in. The result is 1 even when no number is due, so only the empty text
        // tells the caller that there is none yet.
        std::strcpy(out, number.c_str());
        return 1;
    }
    // Sound grows by 8 bytes a millisecond, which is 8000 bytes a second: at 2000 ms this gives
    // 16000, the figure the progress lines are checked against. The header is not counted.
    unsigned ReadRecLength() override { return nowMs_ * 8; }
    // With the default failure the time test holds from the start, but the error is 0, so the
    // recording never fails.
    int ReadRecError() override { return nowMs_ >= failure_.atMs ? failure_.error : 0; }
    void TelSleep(unsigned ms) override {
        // A ring counts when it lies after the present time and no later than the end of this
        // sleep. A sleep of 100 from 900 catches a ring at 1000, and the next sleep does not catch
        // it again. A ring at 0 would never be seen. The bit is only ever set here, so one not yet
        // asked for survives further sleeps.
        for (unsigned ring : rings_) {
            callBit_ = callBit_ || (ring > nowMs_ && ring <= nowMs_ + ms);
        }
        // The clock moves only after the rings are compared, because the loop needs both ends of
        // the sleep.
        nowMs_ += ms;
    }
    int ExistUSB_IO() override {
        log_.push_back("ExistUSB_IO");
        return 1;
    }

private:
    Log& log_;
    std::vector<unsigned> rings_;
    std::vector<std::pair<unsigned, std::string>> numbers_;
    RecordFailure failure_;
    unsigned nowMs_ = 0;
    bool callBit_ = false;
};

struct ArgumentCase {
    std::vector<std::string> arguments;
    std::string error;  // empty: accepted
};

TEST(HeadlessArguments, AreReadOrRefusedWithAReason) {
    const ArgumentCase cases[] = {
        {{}, ""},
        {{"--device", "2", "--seconds", "1.5", "--most", "30", "--ring-gap", "8"}, ""},
        {{"--help"}, ""},
        {{"--device", "x"}, "bad value 'x' for --device"},
        {{"--seconds", "0"}, "bad value '0' for --seconds"},
        {{"--seconds", "-1"}, "bad value '-1' for --seconds"},
        {{"--seconds"}, "--seconds needs a value"},
        {{"--loud"}, "unknown argument '--loud'"},
        {{"--simulate-call", "13812345678,dtmf"}, ""},
        {{"--simulate-call", "1381234x"}, "bad value '1381234x' for --simulate-call"},
        {{"--simulate-call", "123,loud"}, "bad value '123,loud' for --simulate-call"},
    };
    // The whole error text is compared, so an accepted case must leave it empty. On a mismatch the
    // count of arguments is printed to help find the case.
    for (const ArgumentCase& c : cases) {
        EXPECT_EQ(parseHeadlessArguments(c.arguments).error, c.error) << c.arguments.size();
    }
    // Cases 1 and 8 are picked by position here and below, so a new case belongs at the end of the
    // table or these indexes must move with it. The options take seconds and are kept in
    // milliseconds: "1.5" becomes 1500.
    const HeadlessOptions all = parseHeadlessArguments(cases[1].arguments).options;
    EXPECT_EQ(all.device, 2);
    EXPECT_EQ(all.recordMs, 1500u);
    EXPECT_EQ(all.mostMs, 30000u);
    EXPECT_EQ(all.ringGapMs, 8000u);
    // No value is kept apart from any number of milliseconds, because a run without --seconds goes
    // on until a call has come and gone.
    EXPECT_FALSE(parseHeadlessArguments({}).options.recordMs.has_value());
    EXPECT_TRUE(parseHeadlessArguments({"--help"}).options.help);
    const HeadlessOptions simulated = parseHeadlessArguments(cases[8].arguments).options;
    EXPECT_EQ(simulated.simulatedCall, "13812345678");
    EXPECT_EQ(simulated.simulatedForm, "dtmf");
}

class HeadlessRunTest : public ::testing::Test {
protected:
    // Runs the program's logic once with a fresh device and line, and returns its exit code. The
    // log and both streams are not emptied first, so a test that calls this in a loop must clear
    // them itself.
    int run(HeadlessOptions options, DeviceScript script, std::vector<unsigned> ringsMs = {},
            std::vector<std::pair<unsigned, std::string>> numbers = {},
            RecordFailure failure = {}) {
        return runHeadless(
            options,
            [&](int number) {
                // Logged before the device is made, so the log shows which number was asked for,
                // ahead of any library call.
                log_.push_back("handle " + std::to_string(number));
                return OpenedDevice{std::make_unique<RecordingDevice>(log_, script),
                                    std::make_unique<ScriptedLine>(log_, ringsMs, numbers, failure),
                                    [this] { log_.push_back("recording started"); }};
            },
            out_, err_);
    }

    // The output's lines without the progress lines.
    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        std::istringstream text(out_.str());
        for (std::string line; std::getline(text, line);) {
            // The closing report has "bytes," and not "bytes recorded", so it stays in the list
            // and is its last line.
            if (line.find("bytes recorded") == std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    ScratchFolder folder_{std::string("headless-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    Log log_;
    std::ostringstream out_, err_;
};

TEST_F(HeadlessRunTest, RecordsForTheGivenTimeShowingProgressAndReportsTheFile) {
    HeadlessOptions options;
    options.recordMs = 2000;
    // The stop result is the size of the file: 48 bytes of header and 16000 of sound, which at
    // 8000 bytes a second is 2.0 s.
    EXPECT_EQ(run(options, {.stopResult = 16048}), kExitDone);
    EXPECT_EQ(log_,
              (Log{"handle 0", "InitialUSB_IO", "IfNotCompleteInitUSB", "IfConnectUSB",
                   "ClearCallBit", "SetNextCallDelay 1000", "StartReadSound CallSignalFile.wav 1",
                   "recording started", "StopReadSound", "ExistUSB_IO"}));
    EXPECT_EQ(out_.str(),
              "device 0: recording the line into CallSignalFile.wav for 2.0 s\n"
              "  1.0 s  8000 bytes recorded\n"
              "  2.0 s  16000 bytes recorded\n"
              "CallSignalFile.wav: 16048 bytes, 2.0 s of sound\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(HeadlessRunTest, ReportsTheLengthOfARecordingPast4294967Bytes) {
    HeadlessOptions options;
    options.recordMs = 100;
    // The sound is 10528048 - 48 = 10528000 bytes, or 1316.0 s. Multiplying it by 1000 before
    // dividing would need more than 32 bits: 4294967 is the largest count whose product still
    // fits. The length comes from the stop result, so a run of 100 ms is enough.
    EXPECT_EQ(run(options, {.stopResult = 10528048}), kExitDone);
    EXPECT_EQ(events().back(), "CallSignalFile.wav: 10528048 bytes, 1316.0 s of sound");
}

TEST_F(HeadlessRunTest, WithoutATimeItStopsOnceACallHasComeAndGone) {
    HeadlessOptions options;
    options.device = 1;
    // The hang-up is due 8.0 s after the last ring, not the first: 7.0 + 8.0 = 15.0. The first
    // ring alone would give 9.0. Neither the gap nor the bound of 120.0 s is set here, so their
    // defaults are checked too.
    EXPECT_EQ(run(options, {}, {1000, 7000}, {{1500, "13812345678"}}), kExitDone);
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "device 1: recording the line into CallSignalFile.wav until a call "
                            "has come and gone (at most 120.0 s)",
                            "  1.0 s  ring: a call comes in",
                            "  1.5 s  caller number 13812345678",
                            "  7.0 s  ring",
                            "  15.0 s  hang-up: no ring for 8.0 s",
                            "CallSignalFile.wav: 48 bytes, 0.0 s of sound",
                        }));
    // It stopped at the hang-up, not at its bound.
    const std::string text = out_.str();
    // 15000 ms at 8 bytes each make 120000. The final report still says 48 bytes, because it
    // follows the device's stop result and not the line's count.
    EXPECT_NE(text.find("  15.0 s  120000 bytes recorded\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("  16.0 s  "), std::string::npos) << text;
}

TEST_F(HeadlessRunTest, ANumberLeftFromAnEarlierCallIsNotReported) {
    HeadlessOptions options;
    options.recordMs = 3000;
    // Time 0 makes the number readable from the first poll on, and no ring is scripted, so a
    // number without a call must stay out of the output.
    EXPECT_EQ(run(options, {}, {}, {{0, "555"}}), kExitDone);
    EXPECT_EQ(out_.str().find("caller number"), std::string::npos) << out_.str();
}

TEST_F(HeadlessRunTest, WithoutACallItGivesUpAtItsBound) {
    HeadlessOptions options;
    options.mostMs = 3000;
    EXPECT_EQ(run(options, {}), kExitDone);
    // Entry 0 is the line that announces the recording. The run still counts as done, and the
    // recording must be stopped exactly once on this path too.
    EXPECT_EQ(events().at(1), "no call came and went within 3.0 s");
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "StopReadSound"), 1);
}

// What the recording's name is before the run.
enum class Name { Free, Folder, LinkLoop, NamedPipe };

// The cases name only the fields that differ from these defaults. Designated initializers must
// follow the order of declaration, so moving a field here can break the table.
struct FailureCase {
    const char* name = "";
    // Without a value the number comes from QXDriceNmb.ini, or is 0 when there is no such file.
    // The reason printed names the source that was used.
    std::optional<int> device{};
    const char* numberFile = nullptr;  // nullptr: none
    DeviceScript script{};
    Name recording = Name::Free;
    RecordFailure failure{};
    int exit = kExitDone;
    std::string reason{};
    bool fileKept = false;  // the file the stop left is still there
};

#if defined(_WIN32)
// The two codes check two wordings: this one is expected as the fixed words "disk full", the other
// as whatever fileErrorText gives for it on the platform.
const int kDiskFull = ERROR_DISK_FULL;
const int kWriteFault = ERROR_WRITE_FAULT;
#else
const int kDiskFull = ENOSPC;
const int kWriteFault = EFBIG;
#endif

// Builds the bytes that a stopped recording leaves behind. The header alone tells a finished file
// from an unfinished one, as the sound is the same in both: 8000 bytes of sound make a file of
// 8048.
std::string recording(std::uint32_t soundBytes, bool finished) {
    const velk::sound::WavHeader header =
        finished ? velk::sound::makeWavHeader(soundBytes) : velk::sound::makeProvisionalHeader();
    return std::string(header.begin(), header.end()) + std::string(soundBytes, '\xD5');
}

TEST_F(HeadlessRunTest, FailsWithAnExitCodeAndOneLineOfReason) {
    // The number beyond int is expected with the digits as they stand in the file, although the
    // value read from such a file is held at INT_MAX. The message therefore can't be built from
    // the int alone.
    const FailureCase cases[] = {
        {.name = "no box",
         .script = {.notConnected = 1},
         .exit = kExitNoBox,
         .reason = "brennic-run: no QX box is connected as device 0\n"},
        {.name = "number from the file",
         .numberFile = "QXDriceNmb=7",
         .exit = kExitDeviceOutOfRange,
         .reason = "brennic-run: device number 7 (from QXDriceNmb.ini) is outside 0..3\n"},
        {.name = "number beyond int from the file",
         .numberFile = "QXDriceNmb=4294967298",
         .exit = kExitDeviceOutOfRange,
         .reason = "brennic-run: device number 4294967298 (from QXDriceNmb.ini) is outside 0..3\n"},
        {.name = "number from the option",
         .device = -1,
         .exit = kExitDeviceOutOfRange,
         .reason = "brennic-run: device number -1 (from --device) is outside 0..3\n"},
        {.name = "recording name is a folder",
         .recording = Name::Folder,
         .exit = kExitFileNotWritable,
         .reason = "brennic-run: cannot write CallSignalFile.wav: not a regular file\n"},
#if !defined(_WIN32)
        {.name = "recording name is a link to itself",
         .recording = Name::LinkLoop,
         .exit = kExitFileNotWritable,
         .reason = "brennic-run: cannot write CallSignalFile.wav: " +
                   std::string(std::strerror(ELOOP)) + "\n"},
        {.name = "recording name is a named pipe",
         .recording = Name::NamedPipe,
         .exit = kExitFileNotWritable,
         .reason = "brennic-run: cannot write CallSignalFile.wav: not a regular file\n"},
#endif
        {.name = "start refused",
         .script = {.startResult = -2},
         .exit = kExitRecordingFailed,
         .reason = "brennic-run: the recording did not start (StartReadSound: -2)\n"},
        {.name = "stop failed",
         .script = {.stopResult = -3},
         .exit = kExitRecordingFailed,
         .reason = "brennic-run: the recording failed (StopReadSound: -3); no "
                   "CallSignalFile.wav is left\n"},
        {.name = "disk full, the file cut to what reached the disk",
         .script = {.stopResult = -3, .leftFile = recording(8000, true)},
         .failure = {1500, kDiskFull},
         .exit = kExitRecordingFailed,
         .reason = "brennic-run: the recording failed: disk full (StopReadSound: -3); "
                   "CallSignalFile.wav keeps what was recorded before: 8048 bytes, 1.0 s of "
                   "sound\n",
         .fileKept = true},
        {.name = "a write failed, the file left unfinished",
         .script = {.stopResult = -3, .leftFile = recording(8000, false)},
         .failure = {1500, kWriteFault},
         .exit = kExitRecordingFailed,
         .reason = "brennic-run: the recording failed: " + fileErrorText(kWriteFault) +
                   " (StopReadSound: -3); CallSignalFile.wav was unfinished and is removed\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder, a link or a pipe under this name. remove_all
        // takes a folder with its contents, removes a link itself and not its target, and accepts
        // a missing name.
        std::filesystem::remove_all("CallSignalFile.wav");
        std::filesystem::remove("QXDriceNmb.ini");
        if (c.numberFile != nullptr) {
            // The temporary stream is closed at the end of this statement, so the text is in the
            // file before the run reads it.
            std::ofstream("QXDriceNmb.ini") << c.numberFile;
        }
        switch (c.recording) {
            case Name::Free:
                break;
            case Name::Folder:
                std::filesystem::create_directory("CallSignalFile.wav");
                break;
            case Name::LinkLoop:
                // The link names itself, so following it never reaches a file and the system
                // answers with ELOOP.
                std::filesystem::create_symlink("CallSignalFile.wav", "CallSignalFile.wav");
                break;
            case Name::NamedPipe:
#if !defined(_WIN32)
                ASSERT_EQ(mkfifo("CallSignalFile.wav", 0600), 0);
#endif
                break;
        }
        HeadlessOptions options;
        options.device = c.device;
        // Longer than the 1500 ms at which the scripted failures strike, so that an early end can
        // be told from a normal one.
        options.recordMs = 3000;
        log_.clear();
        out_.str("");
        err_.str("");
        EXPECT_EQ(run(options, c.script, {}, {}, c.failure), c.exit);
        // The whole error stream is compared, so a second line or a repeated reason fails the case
        // as well.
        EXPECT_EQ(err_.str(), c.reason);
        // An opened device is closed again, whatever failed.
        const bool opened = std::find(log_.begin(), log_.end(), "InitialUSB_IO") != log_.end();
        // A case refused before the device was initialised must not close it, and any other must
        // close it once: a missing call and a doubled one both fail.
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "ExistUSB_IO"), opened ? 1 : 0);
        // The failure at 1500 ms lies between two progress lines, so the one for 1.0 s must be
        // there and the one for 2.0 s must not.
        if (c.failure.error != 0) {
            // The run ended at the failure, not at its time.
            EXPECT_NE(out_.str().find("  1.0 s  "), std::string::npos) << out_.str();
            EXPECT_EQ(out_.str().find("  2.0 s  "), std::string::npos) << out_.str();
        }
        // Whether the file stays depends on its header: the one with its sizes is kept, the
        // provisional one is removed. Cases that leave no file are not checked here.
        if (!c.script.leftFile.empty()) {
            std::error_code error;
            EXPECT_EQ(std::filesystem::exists("CallSignalFile.wav", error), c.fileKept);
        }
    }
}

struct InterruptionCase {
    const char* name;
    int signal;
    int callsBefore;  // looks at the interruption that find none: one before the start, then
                      // one at each poll of 100 ms
    int exit;
    const char* reason;
    Log calls;  // the library calls after the open
};

TEST_F(HeadlessRunTest, ASignalStopsTheRecordingAndEndsTheRun) {
    // The exit codes follow the shell's custom of 128 plus the signal's number: 143 is 128 + 15
    // for SIGTERM, 130 is 128 + 2 for SIGINT.
    const InterruptionCase cases[] = {
        {"SIGTERM while recording",
         SIGTERM,
         16,
         143,
         "brennic-run: interrupted by SIGTERM: the recording is stopped\n",
         {"StartReadSound CallSignalFile.wav 1", "recording started", "StopReadSound",
          "ExistUSB_IO"}},
        {"SIGINT before the recording",
         SIGINT,
         0,
         130,
         "brennic-run: interrupted by SIGINT before the recording started\n",
         {"ExistUSB_IO"}},
    };
    for (const InterruptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessOptions options;
        options.recordMs = 3000;
        // The count lives in the closure and starts at 0 for each case. With 16 the 17th look is
        // the first to return the signal: one look before the start, then the 16th poll, which
        // falls between the progress lines for 1.0 s and 2.0 s. Later looks return it again.
        options.interruption = [calls = 0, c]() mutable {
            return ++calls > c.callsBefore ? c.signal : 0;
        };
        log_.clear();
        out_.str("");
        err_.str("");
        // 12048 is 48 bytes of header and 12000 of sound, reported as 1.5 s.
        EXPECT_EQ(run(options, {.stopResult = 12048}), c.exit);
        EXPECT_EQ(err_.str(), c.reason);
        // Skips the six entries of opening the device, from "handle 0" to "SetNextCallDelay 1000".
        // The log must hold at least those six, and a change to the opening calls must change this
        // number.
        EXPECT_EQ(Log(log_.begin() + 6, log_.end()), c.calls);
        // With 0 the signal is found before the start, so there is no recording to report and no
        // progress to look for.
        if (c.callsBefore > 0) {
            EXPECT_EQ(events().back(), "CallSignalFile.wav: 12048 bytes, 1.5 s of sound");
            EXPECT_NE(out_.str().find("  1.0 s  "), std::string::npos) << out_.str();
            EXPECT_EQ(out_.str().find("  2.0 s  "), std::string::npos) << out_.str();
        }
    }
}

}  // namespace
}  // namespace brennic::test
