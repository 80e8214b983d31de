// brennic-run against the simulated box: the box is plugged in under the device number, and
// plays an incoming call once the recording runs.
#pragma once

#include "Brennic/core/HeadlessRun.h"

namespace brennic {

// Chooses the simulated box for this process; false when another driver is in use already.
bool useSimulatedBox();

// Plugs a simulated box in under the opened device's number and makes the recording's start
// play options' call on it.
void playCallWhenRecording(OpenedDevice& opened, int deviceNumber, const HeadlessOptions& options);

}  // namespace brennic
