// The headless run against a stand-in device and a scripted line whose time is the time the
// run sleeps, so that a call of many seconds runs in no time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Brennic/core/HeadlessRun.h"
#include "RecordingDevice.h"
#include "ScratchFolder.h"

namespace brennic::test {
namespace {

class ScriptedLine : public LineWatch {
public:
    ScriptedLine(Log& log, std::vector<unsigned> ringsMs,
                 std::vector<std::pair<unsigned, std::string>> numbers)
        : log_(log), rings_(std::move(ringsMs)), numbers_(std::move(numbers)) {}

    int CheckCallStatus() override { return std::exchange(callBit_, false) ? 1 : 0; }
    int Read_Call_Nmb(char* out) override {
        callBit_ = false;  // as the library's read does
        std::string number;
        for (const auto& [atMs, text] : numbers_) {
            if (atMs <= nowMs_) {
                number = text;
            }
        }
        std::strcpy(out, number.c_str());
        return 1;
    }
    unsigned ReadRecLength() override { return nowMs_ * 8; }
    void TelSleep(unsigned ms) override {
        for (unsigned ring : rings_) {
            callBit_ = callBit_ || (ring > nowMs_ && ring <= nowMs_ + ms);
        }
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
    for (const ArgumentCase& c : cases) {
        EXPECT_EQ(parseHeadlessArguments(c.arguments).error, c.error) << c.arguments.size();
    }
    const HeadlessOptions all = parseHeadlessArguments(cases[1].arguments).options;
    EXPECT_EQ(all.device, 2);
    EXPECT_EQ(all.recordMs, 1500u);
    EXPECT_EQ(all.mostMs, 30000u);
    EXPECT_EQ(all.ringGapMs, 8000u);
    EXPECT_FALSE(parseHeadlessArguments({}).options.recordMs.has_value());
    EXPECT_TRUE(parseHeadlessArguments({"--help"}).options.help);
    const HeadlessOptions simulated = parseHeadlessArguments(cases[8].arguments).options;
    EXPECT_EQ(simulated.simulatedCall, "13812345678");
    EXPECT_EQ(simulated.simulatedForm, "dtmf");
}

class HeadlessRunTest : public ::testing::Test {
protected:
    int run(HeadlessOptions options, DeviceScript script, std::vector<unsigned> ringsMs = {},
            std::vector<std::pair<unsigned, std::string>> numbers = {}) {
        return runHeadless(
            options,
            [&](int number) {
                log_.push_back("handle " + std::to_string(number));
                return OpenedDevice{std::make_unique<RecordingDevice>(log_, script),
                                    std::make_unique<ScriptedLine>(log_, ringsMs, numbers),
                                    [this] { log_.push_back("recording started"); }};
            },
            out_, err_);
    }

    // The output's lines without the progress lines.
    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        std::istringstream text(out_.str());
        for (std::string line; std::getline(text, line);) {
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

TEST_F(HeadlessRunTest, WithoutATimeItStopsOnceACallHasComeAndGone) {
    HeadlessOptions options;
    options.device = 1;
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
    EXPECT_NE(text.find("  15.0 s  120000 bytes recorded\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("  16.0 s  "), std::string::npos) << text;
}

TEST_F(HeadlessRunTest, ANumberLeftFromAnEarlierCallIsNotReported) {
    HeadlessOptions options;
    options.recordMs = 3000;
    EXPECT_EQ(run(options, {}, {}, {{0, "555"}}), kExitDone);
    EXPECT_EQ(out_.str().find("caller number"), std::string::npos) << out_.str();
}

TEST_F(HeadlessRunTest, WithoutACallItGivesUpAtItsBound) {
    HeadlessOptions options;
    options.mostMs = 3000;
    EXPECT_EQ(run(options, {}), kExitDone);
    EXPECT_EQ(events().at(1), "no call came and went within 3.0 s");
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "StopReadSound"), 1);
}

struct FailureCase {
    const char* name;
    std::optional<int> device;
    const char* numberFile;  // nullptr: none
    DeviceScript script;
    bool fileIsAFolder;
    int exit;
    const char* reason;
};

TEST_F(HeadlessRunTest, FailsWithAnExitCodeAndOneLineOfReason) {
    const FailureCase cases[] = {
        {"no box",
         std::nullopt,
         nullptr,
         {.notConnected = 1},
         false,
         kExitNoBox,
         "brennic-run: no QX box is connected as device 0\n"},
        {"number from the file",
         std::nullopt,
         "QXDriceNmb=7",
         {},
         false,
         kExitDeviceOutOfRange,
         "brennic-run: device number 7 (from QXDriceNmb.ini) is outside 0..3\n"},
        {"number from the option",
         -1,
         nullptr,
         {},
         false,
         kExitDeviceOutOfRange,
         "brennic-run: device number -1 (from --device) is outside 0..3\n"},
        {"file not writable", std::nullopt, nullptr, {}, true, kExitFileNotWritable, nullptr},
        {"start refused",
         std::nullopt,
         nullptr,
         {.startResult = -2},
         false,
         kExitRecordingFailed,
         "brennic-run: the recording did not start (StartReadSound: -2)\n"},
        {"stop failed",
         std::nullopt,
         nullptr,
         {.stopResult = -3},
         false,
         kExitRecordingFailed,
         "brennic-run: the recording did not finish (StopReadSound: -3)\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("CallSignalFile.wav");
        std::filesystem::remove("QXDriceNmb.ini");
        if (c.numberFile != nullptr) {
            std::ofstream("QXDriceNmb.ini") << c.numberFile;
        }
        if (c.fileIsAFolder) {
            std::filesystem::create_directory("CallSignalFile.wav");
        }
        HeadlessOptions options;
        options.device = c.device;
        options.recordMs = 1000;
        log_.clear();
        err_.str("");
        EXPECT_EQ(run(options, c.script), c.exit);
        const std::string reason = err_.str();
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
        if (c.reason != nullptr) {
            EXPECT_EQ(reason, c.reason);
        } else {
            EXPECT_EQ(reason.rfind("brennic-run: cannot write CallSignalFile.wav: ", 0), 0u)
                << reason;
        }
        // An opened device is closed again, whatever failed.
        const bool opened = std::find(log_.begin(), log_.end(), "InitialUSB_IO") != log_.end();
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "ExistUSB_IO"), opened ? 1 : 0);
    }
}

}  // namespace
}  // namespace brennic::test
