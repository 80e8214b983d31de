// brennic-run: the signal test without a window. See headlessUsage() or --help.
#include <iostream>
#include <string>
#include <vector>

#include "Brennic/core/HeadlessRun.h"
#include "Brennic/headless/SimulatedCall.h"
#include "Brennic/headless/VelkHeadless.h"

int main(int argc, char** argv) {
    const std::string program = "brennic-run";
    const brennic::ParsedArguments parsed =
        brennic::parseHeadlessArguments(std::vector<std::string>(argv + 1, argv + argc));
    const brennic::HeadlessOptions& options = parsed.options;
    if (!parsed.error.empty()) {
        std::cerr << program << ": " << parsed.error << " (see --help)" << std::endl;
        return brennic::kExitUsage;
    }
    if (options.help) {
        std::cout << brennic::headlessUsage(program);
        return brennic::kExitDone;
    }
    if (options.simulatedCall && !brennic::useSimulatedBox()) {
        std::cerr << program << ": the simulated box cannot be chosen" << std::endl;
        return brennic::kExitUsage;
    }
    return brennic::runHeadless(
        options,
        [&options](int deviceNumber) {
            brennic::OpenedDevice opened = brennic::openVelkDevice(deviceNumber);
            if (options.simulatedCall) {
                brennic::playCallWhenRecording(opened, deviceNumber, options);
            }
            return opened;
        },
        std::cout, std::cerr);
}
