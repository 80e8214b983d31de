// velk_box_host: a simulated box behind the test driver (driver/) for Windows programs that use
// Velk.dll unchanged, under the same wine: installs or opens the driver, plugs a box of SimBus
// in under device number 0 and serves it (BoxHost.h). Once a program starts the box's
// recording, the box plays an incoming call: two rings and the caller's number in FSK between
// them. The host runs until its standard input closes or the named event is set, then unplugs
// the box and ends.
//
//   velk_box_host [EVENT-NAME]
//
// It prints "plugged box 0" once the box is found on its interface, and "call <number>: hangs
// up after <ms> ms" when the call starts, a poll after the recording did.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "BoxDriver.h"
#include "BoxHost.h"
#include "Velk/platform/Clock.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimInterfaceClass.h"
#include "Velk/sim/SimLineScript.h"

namespace {

using velk::sim::SimBus;

constexpr int kDevice = 0;
constexpr char kCaller[] = "13812345678";
// Short rings, so that a whole call fits in a few seconds of recording; the pause still holds
// the caller's identity.
constexpr SimBus::RingCadence kRings{1000, velk::sim::kMinRingOffMs, 2};
constexpr DWORD kInterfaceWaitMs = 10000;
constexpr DWORD kPollMs = 10;

int refuse(const char* what) {
    std::fprintf(stderr, "velk_box_host: %s\n", what);
    return 1;
}

void say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Sets ended once the standard input reaches its end (or fails), on a thread of its own, so
// that a script ends the host by closing the pipe it writes to.
void watchInput(HANDLE ended) {
    std::thread([ended] {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        char buffer[256];
        DWORD got = 0;
        while (input != nullptr && input != INVALID_HANDLE_VALUE &&
               ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        }
        SetEvent(ended);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: velk_box_host [EVENT-NAME]\n");
        return 2;
    }
    velk::test::BoxDriver& driver = velk::test::BoxDriver::instance();
    if (!driver.ready()) {
        return refuse(driver.error().c_str());
    }
    HANDLE ends[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr};
    DWORD endCount = 1;
    if (argc == 2) {
        ends[1] = CreateEventA(nullptr, TRUE, FALSE, argv[1]);
        if (ends[1] == nullptr) {
            return refuse("cannot create the named event");
        }
        endCount = 2;
    }

    SimBus& bus = SimBus::instance();
    std::optional<int> box;
    {
        velk::test::BoxHost host;
        if (!host.running() || !(box = host.plug(kDevice))) {
            return refuse("cannot plug a box into the test driver");
        }
        if (!velk::test::waitForInterfaces(velk::sim::interfaceClassOf(kDevice), 1,
                                           kInterfaceWaitMs)) {
            return refuse("the box's interface did not appear");
        }
        bus.setRingCadence(*box, kRings);
        say("plugged box 0");
        watchInput(ends[0]);

        bool played = false;
        while (WaitForMultipleObjects(endCount, ends, FALSE, kPollMs) == WAIT_TIMEOUT) {
            if (played || !bus.soundStreaming(*box)) {
                continue;
            }
            played = true;
            const std::uint64_t startMs = velk::platform::Clock::nowMs();
            const std::optional<SimBus::ScriptedCall> call =
                bus.playCall(*box, kCaller, SimBus::CallerIdForm::Single);
            if (!call) {
                return refuse("the box did not take the call");
            }
            for (const SimBus::ScriptedCall::Event& event : call->events) {
                if (event.signal == SimBus::ScriptedCall::Signal::HangUp) {
                    std::printf("call %s: hangs up after %llu ms\n", kCaller,
                                static_cast<unsigned long long>(event.startMs - startMs));
                    std::fflush(stdout);
                }
            }
        }
        host.unplug(kDevice);
    }
    say("unplugged");
    return 0;
}
