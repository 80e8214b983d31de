// Opens and closes one device again and again, in the ways an application does: with the box
// there or not, with a command or a short recording in between, closing explicitly or through
// the handle's destructor. Afterwards the process holds as many threads, handles and heap bytes
// as before. The first cycles make what lives for the whole process (the device table, the key
// settings, the driver's choice), so the counting starts after them.
#include <cstdio>
#include <string>

#include "Parts.h"
#include "ProcessCounts.h"
#include "Recordings.h"
#include "Velk/sim/SimBus.h"
#include "Velk/transport/DeviceSlot.h"
#include "WatchedDevice.h"

namespace velk::soak {
namespace {

const std::string kPart = "open-close";
constexpr int kWays = 5;

void oneCycle(SoakRun& run, int cycle, int box) {
    sim::SimBus& bus = sim::SimBus::instance();
    const int way = cycle % kWays;
    const bool absent = way == 3;
    if (absent) {
        bus.unplug(box);
    }
    {
        WatchedDevice device(0);
        run.expect(device.InitialUSB_IO() == 1, kPart, "InitialUSB_IO did not return 1");
        device.IfNotCompleteInitUSB();
        if (absent) {
            run.expect(device.IfConnectUSB() == 1, kPart, "an absent box counts as connected");
        } else if (!waitFor([&] { return device.IfConnectUSB() == 0; }, 2000)) {
            run.fail(kPart, "cycle " + std::to_string(cycle) + ": the box did not connect");
        }
        if (way == 1) {
            unsigned char type[2] = {};
            run.expect(device.ReadQX_Type(type) == 1, kPart,
                       "cycle " + std::to_string(cycle) + ": ReadQX_Type failed");
        } else if (way == 4) {
            const std::string file = run.path("open-close.wav");
            const transport::DeviceSlot& slot = *transport::findSlot(0);
            run.expect(device.StartReadSound(file, 1) == 1, kPart, "StartReadSound failed");
            waitFor([&] { return slot.sound.recordLength.load() >= 500; }, 2000);
            const int length = device.StopReadSound();
            const Recording r = inspectRecording(file, 0, true);
            run.expect(length >= 48 && r.final && r.problem.empty() &&
                           r.size == static_cast<std::size_t>(length),
                       kPart,
                       "cycle " + std::to_string(cycle) + ": StopReadSound gave " +
                           std::to_string(length) + " for a file of " + std::to_string(r.size) +
                           " bytes " + r.problem);
        }
        if (way != 2) {
            run.expect(device.ExistUSB_IO() == 1, kPart, "ExistUSB_IO did not return 1");
        }
        // Way 2 leaves the close to the handle's destructor.
    }
    const transport::DeviceSlot& slot = *transport::findSlot(0);
    run.expect(slot.telStatus.load() == 0x200, kPart,
               "cycle " + std::to_string(cycle) + ": the status word after closing is " +
                   std::to_string(slot.telStatus.load()));
    run.expect(bus.openHandles(box) == 0, kPart,
               "cycle " + std::to_string(cycle) + ": " + std::to_string(bus.openHandles(box)) +
                   " box handles open after closing");
    if (absent) {
        bus.replug(box);
    }
}

std::string countsText(const ProcessCounts& c) {
    return std::to_string(c.threads) + " threads, " + std::to_string(c.handles) + " handles, " +
           std::to_string(c.heapBytes) + " heap bytes";
}

// Counted with the watchdog's looks held off: a look opens files for a moment.
ProcessCounts countStill() {
    const auto still = Watchdog::holdLooks();
    return countProcess();
}

}  // namespace

void openAndClose(SoakRun& run) {
    const int cycles = run.options().openCloseCycles;
    std::vector<int> boxes = plugPatternBoxes(1);
    for (int cycle = 0; cycle < kWays; ++cycle) {
        oneCycle(run, cycle, boxes[0]);
    }
    waitForQuiet(run, kPart, boxes);
    // Counted with a box as fresh as the one counted after.
    boxes = plugPatternBoxes(1);
    const ProcessCounts before = countStill();

    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        oneCycle(run, cycle, boxes[0]);
    }
    const double seconds = secondsSince(start);
    waitForQuiet(run, kPart, boxes);
    boxes = plugPatternBoxes(1);
    // A thread whose body has returned may take a moment to leave the system.
    waitFor([&] { return countProcess().threads <= before.threads; }, 2000);
    const ProcessCounts after = countStill();

    std::printf("  before: %s\n  after:  %s\n", countsText(before).c_str(),
                countsText(after).c_str());
    char line[300];
    std::snprintf(line, sizeof line,
                  "open/close: %d cycles in %.1f s (%.1f ms each); leaked %d threads, %d handles, "
                  "%lld heap bytes (%s)",
                  cycles, seconds, 1000.0 * seconds / cycles, after.threads - before.threads,
                  after.handles - before.handles,
                  static_cast<long long>(after.heapBytes - before.heapBytes), heapCountMethod());
    run.figure(line);
    run.expect(after.threads == before.threads, kPart, "threads leaked");
    run.expect(after.handles == before.handles, kPart, "handles leaked");
    if (heapCountIsExact()) {
        run.expect(after.heapBytes == before.heapBytes, kPart, "heap bytes leaked");
    }
    run.takeNotices();
}

}  // namespace velk::soak
