// Figures of the connection: how long opening and closing take with the simulated box present,
// how soon a re-plugged box is connected again, and what one open, idle device costs in CPU time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Velk/Velk.h"
#include "Velk/platform/Driver.h"
#include "Velk/sim/SimBus.h"
#include "Velk/transport/DeviceSlot.h"

#include "BenchSupport.h"

namespace {

using namespace velk::bench;

void printSummary(const char* what, std::vector<double> ms, double goal) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.1f ms  min %7.1f  max %7.1f  (goal <= %.0f ms, n=%zu)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), goal, ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    Velk_SelectDriver("sim");
    Velk_SetNoticeHandler([](const char*, void*) {}, nullptr);
    auto& bus = velk::sim::SimBus::instance();
    const int box = bus.plug(0);

    std::vector<double> opens;
    std::vector<double> closes;
    for (int run = 0; run < 20; ++run) {
        CHusb_IO handle(0);
        const auto start = Clock::now();
        handle.InitialUSB_IO();
        opens.push_back(msSince(start));
        if (handle.IfConnectUSB() != 0) {
            std::printf("run %d: InitialUSB_IO returned before the box was connected\n", run);
        }
        // Settled and idle, as an application closes a device it has used.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto closeStart = Clock::now();
        handle.ExistUSB_IO();
        closes.push_back(msSince(closeStart));
    }
    printSummary("InitialUSB_IO, box present:", opens, 50);
    printSummary("ExistUSB_IO, box responsive:", closes, 150);

    CHusb_IO handle(0);
    handle.InitialUSB_IO();
    std::vector<double> replugs;
    for (int run = 0; run < 10; ++run) {
        bus.unplug(box);
        // Fully dropped: the reader is back to probing for the box.
        if (!waitFor([] { return velk::transport::findSlot(0)->pipesOpen.load() == 0; })) {
            std::printf("the connection was not dropped\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + 37 * run));
        const auto start = Clock::now();
        bus.replug(box);
        if (!waitFor([&] { return handle.IfConnectUSB() == 0; })) {
            std::printf("the box did not reconnect\n");
            return 1;
        }
        replugs.push_back(msSince(start));
    }
    printSummary("re-plug to connected:", replugs, 150);

    const double cpuBefore = cpuSeconds();
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double wall = msSince(idleStart) / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("%-34s %.3f s CPU in %.1f s = %.3f %% of a core (goal <= 0.3 %%)\n",
                "one open idle device:", cpu, wall, 100.0 * cpu / wall);
    handle.ExistUSB_IO();
    return 0;
}
