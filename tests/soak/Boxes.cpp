// The simulated boxes the parts share.
#include <cstdio>
#include <memory>

#include <filesystem>

#include "Parts.h"
#include "Recordings.h"
#include "SoundPattern.h"
#include "Velk/platform/Thread.h"
#include "Velk/sim/SimBus.h"
#include "Velk/transport/DeviceSlot.h"

namespace velk::soak {

// Resets the bus first, then plugs the boxes in device order, so that boxes[d] in the returned
// vector is the box of device d. waitForQuiet and fourBoxes index the vector by device number and
// depend on that order.
std::vector<int> plugPatternBoxes(int count) {
    sim::SimBus& bus = sim::SimBus::instance();
    bus.reset();
    std::vector<int> boxes;
    for (int device = 0; device < count; ++device) {
        const int box = bus.plug(device);
        bus.setLineSound(box, std::make_shared<PatternLine>(device));
        boxes.push_back(box);
    }
    return boxes;
}

// Call it once the device handles are gone: it polls until no worker thread runs and the open
// handles of the given boxes add up to zero. A wait that runs out is already reported through
// run.fail, so a caller may ignore the result.
bool waitForQuiet(SoakRun& run, const std::string& part, const std::vector<int>& boxes) {
    sim::SimBus& bus = sim::SimBus::instance();
    const bool quiet = waitFor(
        [&] {
            int handles = 0;
            for (int box : boxes) {
                handles += bus.openHandles(box);
            }
            return platform::liveThreads() == 0 && handles == 0;
        },
        10000);
    if (!quiet) {
        // Counted afresh because the sum inside the wait is local to it. The message can therefore
        // show fewer handles or workers than the last poll saw.
        int handles = 0;
        for (int box : boxes) {
            handles += bus.openHandles(box);
        }
        std::string states;
        for (std::size_t device = 0; device < boxes.size(); ++device) {
            states += " " + describeDevice(static_cast<int>(device), boxes[device]);
        }
        run.fail(part, std::to_string(platform::liveThreads()) + " workers still run and " +
                           std::to_string(handles) + " box handles are still open" + states);
    }
    return quiet;
}

// Shows that a device still records properly after an earlier job failed. The device must already
// be connected, and its box must carry the pattern that inspectRecording checks for.
void checkCleanRecording(SoakRun& run, const std::string& part, WatchedDevice& device,
                         const std::string& file, const std::string& tag) {
    const transport::DeviceSlot& slot = *transport::findSlot(device.device());
    // With the old file gone, whatever is inspected below can only come from this job.
    std::filesystem::remove(file);
    if (device.StartReadSound(file, 1) != 1) {
        run.fail(part, tag + "the next StartReadSound failed");
        return;
    }
    // The result is not needed: if the wait runs out, the recording is too short for the length
    // check below.
    waitFor([&] { return slot.sound.recordLength.load() >= 2 * 500; }, 2000);
    const int length = device.StopReadSound();
    const Recording r = inspectRecording(file, device.device(), true);
    // The stop must report at least 1048 bytes, 48 more than the 1000 waited for, and exactly the
    // size found on disk.
    run.expect(length >= 48 + 1000 && r.final && r.problem.empty() &&
                   r.size == static_cast<std::size_t>(length),
               part,
               tag + "the next recording gave " + std::to_string(length) + " for " +
                   std::to_string(r.size) + " bytes " + r.problem);
}

// Each flag is loaded separately while the workers may still be running, so the text is not a
// snapshot of one instant.
std::string describeDevice(int device, int box) {
    const transport::DeviceSlot& s = *transport::findSlot(device);
    sim::SimBus& bus = sim::SimBus::instance();
    // Held by value, so the count, the last command and the tail printed below all come from the
    // same list.
    const auto commands = bus.commands(box);
    char text[600];
    std::snprintf(
        text, sizeof text,
        "[status 0x%X, pipes %u, reader online %d, lost cmd/rec/play %d/%d/%d, alive "
        "w/r/wr/rec/pl %d%d%d%d%d, record start/on/finished/reading/pause %d/%d/%d/%d/%d, "
        "play active/finished/stop/playing %d/%d/%d/%d, record length %d; box plugged %d, "
        "streaming %d, playback %d, %zu commands, last 0x%02X; %d workers]",
        static_cast<unsigned>(s.telStatus.load()), static_cast<unsigned>(s.pipesOpen.load()),
        s.readerOnline.load(), s.commandPipeLost.load(), s.recordPipeLost.load(),
        s.playPipeLost.load(), s.watcherAlive.load(), s.readerAlive.load(), s.writerAlive.load(),
        s.recorderAlive.load(), s.playerAlive.load(), s.recorder.startFlag.load(),
        s.sound.recordOn.load(), s.sound.recordFinished.load(), s.recordReading.load(),
        s.recordPause.load(), s.player.playActive.load(), s.player.playFinished.load(),
        s.player.playStop.load(), s.sound.playing.load(), s.sound.recordLength.load(),
        bus.isPlugged(box) ? 1 : 0, bus.soundStreaming(box) ? 1 : 0, bus.playbackOn(box) ? 1 : 0,
        commands.size(), commands.empty() ? 0 : commands.back().bytes[0], platform::liveThreads());
    // The last commands the box took, with the clock time of each: what a stuck job waited on.
    std::string described = text;
    described += " last commands:";
    // The size is unsigned, so subtracting 8 from a shorter list would wrap round. With 11
    // commands the loop prints indexes 3 to 10; with 5 it starts at 0.
    const std::size_t from = commands.size() > 8 ? commands.size() - 8 : 0;
    for (std::size_t i = from; i < commands.size(); ++i) {
        char one[48];
        std::snprintf(one, sizeof one, " %02X/%02X@%llu", commands[i].bytes[0],
                      commands[i].bytes[1], static_cast<unsigned long long>(commands[i].atMs));
        described += one;
    }
    return described;
}

}  // namespace velk::soak
