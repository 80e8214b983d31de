// brennic-run: the signal test without a window. See headlessUsage() or --help.
#include <iostream>
#include <string>
#include <vector>

#include "Brennic/core/HeadlessRun.h"
#include "Brennic/headless/Interruption.h"
#include "Brennic/headless/SimulatedCall.h"
#include "Brennic/headless/VelkHeadless.h"
#ifdef BRENNIC_RUN_ANALYSES
#include "Brennic/core/SignalTest.h"
#include "Brennic/headless/RecordingAnalysis.h"
#endif

// Arguments are settled first, then the driver, then the signal handling, and only then does the
// run open a device. A usage error wins over a request for help.
int main(int argc, char** argv) {
    const std::string program = "brennic-run";
    const brennic::ParsedArguments parsed =
        brennic::parseHeadlessArguments(std::vector<std::string>(argv + 1, argv + argc));
    brennic::HeadlessOptions options = parsed.options;
    if (!parsed.error.empty()) {
        std::cerr << program << ": " << parsed.error << " (see --help)" << std::endl;
        return brennic::kExitUsage;
    }
    if (options.help) {
        std::cout << brennic::headlessUsage(program);
#ifdef BRENNIC_RUN_ANALYSES
        // The picture is named after the recording: CallSignalFile.wav gives CallSignalFile.png.
        std::cout << "\nAt the end the recording is analysed: its calls with the caller's number"
                     " and the\nring cadence, tones, key tones and level, and a picture of it in "
                  << brennic::picturePathOf(brennic::kSignalFile)
                  << ".\nExit status 7: the recording could not be analysed.\n";
#endif
        return brennic::kExitDone;
    }
    // The driver has to be chosen before the first device is opened, since the choice fails once
    // another driver is in use.
    if (options.simulatedCall && !brennic::useSimulatedBox()) {
        std::cerr << program << ": the simulated box cannot be chosen" << std::endl;
        return brennic::kExitUsage;
    }
    // Installed before the run, so that a signal arriving while the device is still being opened
    // is noted too.
    brennic::noteInterruptions();
    options.interruption = brennic::interruptionSignal;
    const int exit = brennic::runHeadless(
        options,
        [&options](int deviceNumber) {
            brennic::OpenedDevice opened = brennic::openVelkDevice(deviceNumber);
            // The call is attached before the run gets the device, so the callback is in place
            // when recording starts.
            if (options.simulatedCall) {
                brennic::playCallWhenRecording(opened, deviceNumber, options);
            }
            return opened;
        },
        std::cout, std::cerr);
#ifdef BRENNIC_RUN_ANALYSES
    // Analysis follows only a run that ended normally; any other exit status is passed on
    // unchanged.
    if (exit == brennic::kExitDone &&
        !brennic::analyseRecording(brennic::kSignalFile, std::cout, std::cerr)) {
        return brennic::kExitAnalysisFailed;
    }
#endif
    return exit;
}
