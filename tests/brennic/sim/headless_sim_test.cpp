// The headless run end to end: the library's static build against the simulated box, which
// plays a scripted incoming call while the run records. Its clock runs fast, so a call of a
// quarter of a minute takes about three seconds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "Brennic/core/HeadlessRun.h"
#include "Brennic/headless/VelkHeadless.h"
#include "Fixture.h"
#include "ScratchFolder.h"
#include "Velk/sim/SimLineScript.h"

namespace brennic::test {
namespace {

using velk::sim::SimBus;
using Form = SimBus::CallerIdForm;
using Signal = SimBus::ScriptedCall::Signal;

struct FormCase {
    const char* name;
    Form form;
    // A number of its own: the box's last number stays in the library from one test to the
    // next, and the run reports a number when it changes.
    const char* number;
};

class HeadlessSimTest : public velk::test::DeviceTest,
                        public ::testing::WithParamInterface<FormCase> {
protected:
    // The open waits 13 x 35 ms of clock time for the pipes: at 20 times real time a loaded
    // machine missed that now and then, and the run found no box.
    HeadlessSimTest() : DeviceTest(5) {}

    ScratchFolder folder_{std::string("headless-sim-") + GetParam().name};
};

// What the run prints for the script's events, without the times.
std::vector<std::string> expectedEvents(const SimBus::ScriptedCall& call) {
    std::vector<std::string> lines;
    bool rang = false;
    for (const SimBus::ScriptedCall::Event& e : call.events) {
        switch (e.signal) {
            case Signal::Ring:
                lines.emplace_back(rang ? "ring" : "ring: a call comes in");
                rang = true;
                break;
            case Signal::CallerId:
                lines.push_back(call.form == Form::Failed ? "caller identification failed"
                                                          : "caller number " + call.number);
                break;
            case Signal::HangUp:
                lines.emplace_back("hang-up: no ring for 8.0 s");
                break;
            case Signal::NextCallReady:
                break;
        }
    }
    return lines;
}

// The event lines the run printed, without their times ("  12.3 s  ring" gives "ring").
std::vector<std::string> printedEvents(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        const std::size_t at = line.find(" s  ");
        if (line.rfind("  ", 0) == 0 && at != std::string::npos &&
            line.find("bytes recorded") == std::string::npos) {
            lines.push_back(line.substr(at + 4));
        }
    }
    return lines;
}

std::uint32_t word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST_P(HeadlessSimTest, RecordsTheScriptedCallPrintsItsEventsAndFinishesTheFile) {
    const int box = bus().plug(0);
    std::optional<SimBus::ScriptedCall> call;
    std::ostringstream out, err;
    const int exit = runHeadless(
        HeadlessOptions{},
        [&](int deviceNumber) {
            OpenedDevice opened = openVelkDevice(deviceNumber);
            opened.recordingStarted = [&] {
                call = bus().playCall(box, GetParam().number, GetParam().form);
            };
            return opened;
        },
        out, err);
    ASSERT_EQ(exit, kExitDone) << err.str();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(printedEvents(out.str()), expectedEvents(*call)) << out.str();

    std::ifstream file("CallSignalFile.wav", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_GT(bytes.size(), 48u);
    EXPECT_EQ((bytes.size() - 48) % 500, 0u) << bytes.size();
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(word(bytes, 4), bytes.size() - 8) << "the RIFF size is not final";
    EXPECT_EQ(word(bytes, 44), bytes.size() - 48) << "the data size is not final";
    EXPECT_NE(out.str().find("CallSignalFile.wav: " + std::to_string(bytes.size()) + " bytes"),
              std::string::npos)
        << out.str();
}

INSTANTIATE_TEST_SUITE_P(Forms, HeadlessSimTest,
                         ::testing::Values(FormCase{"single", Form::Single, "13812345671"},
                                           FormCase{"multiple", Form::Multiple, "13812345672"},
                                           FormCase{"dtmf", Form::Dtmf, "13812345673"},
                                           FormCase{"failed", Form::Failed, "13812345674"}),
                         [](const ::testing::TestParamInfo<FormCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace brennic::test
