/*
 * Drives the signal test's dialog through the view and the device it is given. initialise must
 * come first: it makes the device that testClicked and cancel use, and starts the timer whose
 * ticks count down to cancel when there is no box.
 */
#include "Brennic/core/SignalTestDialog.h"

#include <utility>

#include "Brennic/core/SignalTest.h"
#include "Brennic/core/Texts.h"

namespace brennic {

SignalTestDialog::SignalTestDialog(DialogView& view, DeviceFactory makeDevice,
                                   std::string deviceNumberFile)
    : view_(view),
      makeDevice_(std::move(makeDevice)),
      deviceNumberFile_(std::move(deviceNumberFile)) {}

void SignalTestDialog::initialise() {
    exitCountdown_ = 0;
    testing_ = false;
    deviceNumber_ = readDeviceNumber(deviceNumberFile_);
    if (!deviceNumber_.inRange) {
        // No box can be connected under a number the library does not serve.
        showNoBox();
        view_.startTimer(kTimerPeriodMs);
        return;
    }
    device_ = makeDevice_(deviceNumber_.value);
    switch (openDevice(*device_)) {
        case Opening::Refused:
            return;
        case Opening::NoBox:
            showNoBox();
            break;
        case Opening::Connected:
            break;
    }
    view_.startTimer(kTimerPeriodMs);
}

void SignalTestDialog::showNoBox() {
    // The message returns only once dismissed, so the countdown cannot close the dialog while it
    // is being read.
    view_.showMessage(BRENNIC_TEXT_NO_BOX);
    exitCountdown_ = kExitCountdownTicks;
}

void SignalTestDialog::timerTick() {
    if (exitCountdown_ > 0) {
        // From 2, the first tick leaves 1 and the second cancels, about 400 ms after the timer
        // starts; the count then rests at 0.
        if (exitCountdown_ == 1) {
            cancel();
        }
        --exitCountdown_;
    }
}

void SignalTestDialog::testClicked(bool pressed) {
    if (pressed) {
        view_.setTestText(BRENNIC_TEXT_STOP_TEST);
        // A missing device or a negative result puts the button back as it was, and testing_ stays
        // false, so no stop is sent later.
        testing_ = device_ != nullptr && startTest(*device_) >= 0;
        if (!testing_) {
            view_.setTestPressed(false);
            view_.setTestText(BRENNIC_TEXT_SIGNAL_TEST);
        }
        return;
    }
    // Released. The stop blocks until the file is finished; meanwhile the box cannot be
    // pressed again.
    view_.setTestEnabled(false);
    if (testing_ && device_ != nullptr) {
        (void)stopTest(*device_);
    }
    testing_ = false;
    view_.setTestEnabled(true);
    view_.setTestText(BRENNIC_TEXT_SIGNAL_TEST);
}

void SignalTestDialog::cancel() {
    if (testing_ && device_ != nullptr) {
        (void)stopTest(*device_);
        testing_ = false;
    }
    view_.endDialog();
}

}  // namespace brennic
