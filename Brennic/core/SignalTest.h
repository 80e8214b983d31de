// The signal test's calls into the library, in the order the program makes them. The dialog
// and the headless run share them.
#pragma once

#include "Brennic/core/Device.h"

namespace brennic {

// The file every test records into, in the current working directory; each test starts it
// again from the beginning.
inline constexpr const char* kSignalFile = "CallSignalFile.wav";
// Records whether or not the line is taken: the incoming call's signal comes before any
// pick-up.
inline constexpr int kRecordWithoutPickUp = 1;
// The box takes the low byte only (232).
inline constexpr int kNextCallDelay = 1000;

enum class Opening {
    Connected,
    NoBox,
    // InitialUSB_IO refused: nothing more is done, not even the timer.
    Refused,
};

// Opens the device and, when a box is connected, clears the call bit and sets the delay
// before the next call.
Opening openDevice(Device& device);

// Starts recording kSignalFile: the library's result, negative when it refused.
int startTest(Device& device);

// Stops the recording; the file's length or the library's negative result.
int stopTest(Device& device);

}  // namespace brennic
