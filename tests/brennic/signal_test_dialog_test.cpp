// The dialog's behaviour, against a stand-in device and a stand-in window that write into one
// log, so that each test sees the order of library calls and window changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Brennic/core/SignalTestDialog.h"
#include "RecordingDevice.h"

namespace brennic::test {
namespace {

// Each test builds a dialog around a window and a device that append to the same log, then
// compares the lines added since it last looked. start() writes the number file if one is wanted,
// constructs the dialog and runs its initialisation. next() hands out the new lines and moves a
// mark past them, so calling it and dropping the result skips the start-up lines. Ticks, clicks
// and closing are direct calls, so no real timer or window takes part.
class RecordingView : public DialogView {
public:
    explicit RecordingView(Log& log) : log_(log) {}
    void showMessage(const char* text) override { log_.push_back("message " + std::string(text)); }
    void setTestText(const char* text) override { log_.push_back("text " + std::string(text)); }
    void setTestPressed(bool pressed) override {
        log_.push_back(pressed ? "pressed" : "popped out");
    }
    void setTestEnabled(bool enabled) override { log_.push_back(enabled ? "enabled" : "disabled"); }
    void startTimer(unsigned periodMs) override {
        log_.push_back("timer " + std::to_string(periodMs));
    }
    void endDialog() override { log_.push_back("end"); }

private:
    Log& log_;
};

// Five spaces: one ends the prefix that showMessage() logs, four begin the dialog's own text.
const char* const kNoBoxMessage = "message     没有连接QX设备!\n来电测试程序将自动退出。";

class SignalTestDialogTest : public ::testing::Test {
protected:
    // Tests without a number file have nothing to delete, so the result is ignored.
    void TearDown() override { std::remove(numberFile_.c_str()); }

    // The device number file holds text; nullptr: there is none.
    void start(DeviceScript script, const char* numberFileText = nullptr) {
        if (numberFileText != nullptr) {
            std::FILE* file = std::fopen(numberFile_.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs(numberFileText, file);
            std::fclose(file);
        }
        dialog_ = std::make_unique<SignalTestDialog>(
            view_,
            [this, script](int number) {
                // Logged before the device is made, so this line precedes the device's own calls,
                // and its absence shows that no handle was asked for.
                log_.push_back("handle " + std::to_string(number));
                return std::make_unique<RecordingDevice>(log_, script);
            },
            numberFile_);
        dialog_->initialise();
    }

    // The log from now on.
    Log next() {
        Log since(log_.begin() + static_cast<std::ptrdiff_t>(seen_), log_.end());
        seen_ = log_.size();
        return since;
    }

    // Members are destroyed in reverse order: the log must be declared before the view and the
    // dialog that refer to it, so that it outlives both.
    Log log_;
    std::size_t seen_ = 0;
    RecordingView view_{log_};
    std::unique_ptr<SignalTestDialog> dialog_;
    // The test's name keeps tests that run at the same time in one folder from sharing a file.
    std::string numberFile_ =
        "QXDriceNmb-dialog-" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini";
};

TEST_F(SignalTestDialogTest, WithABoxItClearsTheCallBitSetsTheDelayAndStartsTheTimer) {
    start({}, "QXDriceNmb=2");
    EXPECT_EQ(next(), (Log{"handle 2", "InitialUSB_IO", "IfNotCompleteInitUSB", "IfConnectUSB",
                           "ClearCallBit", "SetNextCallDelay 1000", "timer 200"}));
    EXPECT_EQ(dialog_->deviceNumber(), 2);
    // Ten ticks are well past the two that end a dialog without a box.
    for (int tick = 0; tick < 10; ++tick) {
        dialog_->timerTick();
    }
    EXPECT_EQ(next(), Log{});
}

TEST_F(SignalTestDialogTest, WithoutABoxTheMessageComesFirstAndTheDialogEndsAtTheSecondTick) {
    start({.notConnected = 1});
    EXPECT_EQ(next(), (Log{"handle 0", "InitialUSB_IO", "IfNotCompleteInitUSB", "IfConnectUSB",
                           kNoBoxMessage, "timer 200"}));
    EXPECT_EQ(dialog_->exitCountdown(), 2);
    dialog_->timerTick();
    EXPECT_EQ(next(), Log{});
    dialog_->timerTick();
    EXPECT_EQ(next(), Log{"end"});
    // The countdown has gone from 2 to 0; further ticks must neither take it below 0 nor end the
    // dialog twice.
    dialog_->timerTick();
    dialog_->timerTick();
    EXPECT_EQ(next(), Log{});
    EXPECT_EQ(dialog_->exitCountdown(), 0);
}

TEST_F(SignalTestDialogTest, ARefusedOpeningDoesNothingMoreNotEvenTheTimer) {
    start({.initial = 0});
    EXPECT_EQ(next(), (Log{"handle 0", "InitialUSB_IO"}));
}

TEST_F(SignalTestDialogTest, ANumberTheLibraryDoesNotServeMakesNoHandleAndActsAsNoBox) {
    start({}, "QXDriceNmb=9");
    EXPECT_EQ(next(), (Log{kNoBoxMessage, "timer 200"}));
    // With no device a press still changes the label first, then undoes it, and leaves the
    // countdown alone: the second tick still ends the dialog.
    dialog_->testClicked(true);
    EXPECT_EQ(next(), (Log{"text 停止测试", "popped out", "text 信号测试"}));
    dialog_->timerTick();
    dialog_->timerTick();
    EXPECT_EQ(next(), Log{"end"});
}

TEST_F(SignalTestDialogTest, PressingStartsTheRecordingAndReleasingFinishesIt) {
    start({});
    next();
    dialog_->testClicked(true);
    EXPECT_EQ(next(), (Log{"text 停止测试", "StartReadSound CallSignalFile.wav 1"}));
    EXPECT_TRUE(dialog_->testing());
    dialog_->testClicked(false);
    // The button is disabled before the stop and enabled after it, so it takes no click while the
    // recording is being finished.
    EXPECT_EQ(next(), (Log{"disabled", "StopReadSound", "enabled", "text 信号测试"}));
    EXPECT_FALSE(dialog_->testing());
}

TEST_F(SignalTestDialogTest, AFailedStartPopsTheButtonOut) {
    start({.startResult = -2});
    next();
    dialog_->testClicked(true);
    EXPECT_EQ(next(), (Log{"text 停止测试", "StartReadSound CallSignalFile.wav 1", "popped out",
                           "text 信号测试"}));
    EXPECT_FALSE(dialog_->testing());
}

TEST_F(SignalTestDialogTest, ClosingDuringATestFinishesTheFileBeforeTheDialogEnds) {
    start({});
    dialog_->testClicked(true);
    next();
    dialog_->cancel();
    EXPECT_EQ(next(), (Log{"StopReadSound", "end"}));
    // The first cancel ended the test, so a second one must not stop the recording again.
    dialog_->cancel();
    EXPECT_EQ(next(), Log{"end"});
}

}  // namespace
}  // namespace brennic::test
