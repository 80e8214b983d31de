/*
 * Selects the simulated driver and ties a simulated call to the start of the recording through the
 * opened device's recordingStarted callback.
 */
#include "Brennic/headless/SimulatedCall.h"

#include <string>

#include "Velk/Velk.h"
#include "Velk/sim/SimControl.h"

namespace brennic {

namespace {

// The forms as VelkSim_PlayCall numbers them.
int formCode(const std::string& form) {
    if (form == "multiple") {
        return 1;
    }
    if (form == "dtmf") {
        return 2;
    }
    if (form == "failed") {
        return 3;
    }
    // Every other form, an empty one included, plays as form 0.
    return 0;
}

}  // namespace

bool useSimulatedBox() {
    return Velk_SelectDriver("sim") == 1;
}

void playCallWhenRecording(OpenedDevice& opened, int deviceNumber, const HeadlessOptions& options) {
    const int box = VelkSim_Plug(deviceNumber);
    // The callback runs later, so it holds its own copies of the box, number and form.
    opened.recordingStarted = [box, number = options.simulatedCall.value_or(""),
                               form = formCode(options.simulatedForm)] {
        (void)VelkSim_PlayCall(box, number.c_str(), form);
    };
}

}  // namespace brennic
