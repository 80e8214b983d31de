// brennic-run: the signal test without a window. See headlessUsage() or --help.
#include <iostream>
#include <string>
#include <vector>

#include "Brennic/core/HeadlessRun.h"
#include "Brennic/headless/VelkHeadless.h"

int main(int argc, char** argv) {
    const std::string program = "brennic-run";
    const brennic::ParsedArguments parsed =
        brennic::parseHeadlessArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << program << ": " << parsed.error << " (see --help)" << std::endl;
        return brennic::kExitUsage;
    }
    if (parsed.options.help) {
        std::cout << brennic::headlessUsage(program);
        return brennic::kExitDone;
    }
    return brennic::runHeadless(parsed.options, brennic::openVelkDevice, std::cout, std::cerr);
}
