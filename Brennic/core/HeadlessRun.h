// The signal test without a window, for scripts, CI and technicians at a terminal: opens the
// box, records the line into kSignalFile for a given time or until a call has come and gone,
// shows what happens meanwhile, and reports the file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Brennic/core/Device.h"
#include "Brennic/core/DeviceNumberFile.h"
#include "Brennic/core/LineWatch.h"

namespace brennic {

struct HeadlessOptions {
    std::optional<int> device;         // else from the device-number file
    std::optional<unsigned> recordMs;  // else until a call has come and gone
    unsigned mostMs = 120000;          // the bound while waiting for a call
    // No ring for this long: the call is over. Above a ring cadence's period (5 s here, 6 s
    // elsewhere), so that the gap between two rings is never taken for the end.
    unsigned ringGapMs = 8000;
    // Against the simulated box: the number and form of an incoming call it plays once the
    // recording runs ("single", "multiple", "dtmf" or "failed").
    std::optional<std::string> simulatedCall;
    std::string simulatedForm = "single";
    std::string deviceNumberFile = kDeviceNumberFile;
    // The signal (SIGINT, SIGTERM) that asks the run to stop, 0 while none has; the run looks
    // at it between its polls and then stops the recording as at its end.
    std::function<int()> interruption;
    bool help = false;
};

// Exit codes of the headless run.
enum HeadlessExit : int {
    kExitDone = 0,
    kExitUsage = 2,
    kExitNoBox = 3,
    kExitDeviceOutOfRange = 4,
    kExitFileNotWritable = 5,
    kExitRecordingFailed = 6,
    kExitAnalysisFailed = 7,  // where brennic-run analyses its recording (Linux)
    // Plus the signal's number: 130 for SIGINT, 143 for SIGTERM, as a shell reports a
    // program that a signal ended.
    kExitInterrupted = 128,
};

struct ParsedArguments {
    HeadlessOptions options;
    std::string error;  // empty when the arguments are good
};

ParsedArguments parseHeadlessArguments(const std::vector<std::string>& arguments);
std::string headlessUsage(const std::string& program);

struct OpenedDevice {
    std::unique_ptr<Device> device;
    std::unique_ptr<LineWatch> watch;
    // Called once the recording runs, if set.
    std::function<void()> recordingStarted;
};
using HeadlessDeviceFactory = std::function<OpenedDevice(int deviceNumber)>;

// Runs the test; progress and events go to out, a failure's one-line reason to err.
int runHeadless(const HeadlessOptions& options, const HeadlessDeviceFactory& makeDevice,
                std::ostream& out, std::ostream& err);

}  // namespace brennic
