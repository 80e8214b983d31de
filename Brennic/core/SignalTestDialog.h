// The main dialog's behaviour without a toolkit: its states (idle, testing, closing countdown),
// its 200 ms timer and its calls into the library. A front end forwards its window events here
// and carries out what the dialog asks of its view.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Brennic/core/Device.h"
#include "Brennic/core/DeviceNumberFile.h"

namespace brennic {

// What the dialog asks of its window. Texts are UTF-8.
class DialogView {
public:
    virtual ~DialogView() = default;
    // A message box with an OK button and the program's name as title; returns when the user
    // has dismissed it.
    virtual void showMessage(const char* text) = 0;
    virtual void setTestText(const char* text) = 0;
    virtual void setTestPressed(bool pressed) = 0;
    virtual void setTestEnabled(bool enabled) = 0;
    // From now on the front end calls SignalTestDialog::timerTick every periodMs.
    virtual void startTimer(unsigned periodMs) = 0;
    // Ends the dialog, as the cancel button does.
    virtual void endDialog() = 0;
};

// Makes the device handle for a device number.
using DeviceFactory = std::function<std::unique_ptr<Device>(int deviceNumber)>;

inline constexpr unsigned kTimerPeriodMs = 200;
// With no box the dialog closes at the second timer tick, so that the user sees why.
inline constexpr int kExitCountdownTicks = 2;

class SignalTestDialog {
public:
    SignalTestDialog(DialogView& view, DeviceFactory makeDevice,
                     std::string deviceNumberFile = kDeviceNumberFile);

    // The dialog's initialisation, once its window exists: reads the device number, opens
    // the device, and either readies the test or tells the user that no box is connected and
    // starts the countdown.
    void initialise();
    void timerTick();
    // The test check box was clicked; pressed is its new state.
    void testClicked(bool pressed);
    // The cancel button, the Escape key, closing the window, or the countdown. A test still
    // running is stopped first, so that its file is finished.
    void cancel();

    int exitCountdown() const { return exitCountdown_; }
    int deviceNumber() const { return deviceNumber_.value; }
    bool testing() const { return testing_; }

private:
    void showNoBox();

    DialogView& view_;
    DeviceFactory makeDevice_;
    std::string deviceNumberFile_;
    DeviceNumber deviceNumber_;
    // Made in the initialisation and kept until the program ends; none for a number the
    // library does not serve.
    std::unique_ptr<Device> device_;
    int exitCountdown_ = 0;
    bool testing_ = false;
};

}  // namespace brennic
