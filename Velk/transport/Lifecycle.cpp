// Opening and closing a device: the five workers, started in order and stopped in order with
// bounded waits.
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

using velk::platform::Clock;
using velk::platform::pollUntil;
using namespace velk::transport;

namespace {

// A pipe worker opens the pipe that bears its name.
void setPipeName(WorkerBlock& block, const WorkerKind& kind) {
    std::strncpy(block.pipeName, kind.name, sizeof block.pipeName - 1);
}

bool isOpen(const DeviceSlot& s) {
    return s.watcher.run.load() == 1 || s.reader.run.load() == 1 || s.writer.run.load() == 1;
}

// Asks a worker to end and waits for it up to 101 polls; one that does not end in time is
// left to end by itself when it next looks at its run flag.
void stopWorker(DeviceSlot& s, WorkerBlock& block, const Flag& alive, std::uint32_t pollMs) {
    block.run.store(0);
    wakeWorkers(s);
    (void)pollUntil(
        pollMs, 100, [&] { return alive.load() == 0; }, s.stateChanged);
}

// A reader blocked in its read ends only when the box sends something; the close-time command
// is what it sends. A device closed while its connection was still coming up refuses that
// command (not connected) although its reader may already be reading: then let the
// connection finish, within the bound the opening itself has, and ask once more.
bool readerMayBeBlocked(const DeviceSlot& s) {
    return s.readerAlive.load() == 1 && s.readerOnline.load() == 1;
}

// The close-time command is only there to wake the reader. Once the reader has ended (the
// answer to an earlier command woke it first), nothing will complete the command, so neither
// its wait for the earlier command nor its own wait goes on.
int wakeReader(int device, const DeviceSlot& s) {
    return sendAndWait(device, makeCommand(kRequestSpaceCode), kLimitNormal,
                       [&s] { return s.readerAlive.load() == 0; });
}

}  // namespace

int CHusb_IO::InitialUSB_IO() {
    return InitialUSB_IOEx(0);
}

int CHusb_IO::InitialUSB_IOEx(int) {
    DeviceSlot* slot = findSlot(deviceNumber);
    // A second open of an open device would start a second set of workers on one slot.
    if (slot == nullptr || isOpen(*slot)) {
        return 1;
    }
    DeviceSlot& s = *slot;
    // Workers that an earlier close gave up on may still run; from here on they touch nothing.
    retireWorkers(s);
    resetForOpen(s);
    {
        velk::platform::MutexLock guard(s.echoLock);
        s.echoTarget = echoBuf;
    }
    const DeviceWorkers& workers = deviceWorkers();
    startWorker(s.watcher, s.watcherAlive, deviceNumber, workers.watcher);
    s.reader.transferSize.store(kPacketSize);
    setPipeName(s.reader, workers.reader);
    startWorker(s.reader, s.readerAlive, deviceNumber, workers.reader);
    makeDeviceKeySchedule();
    Create_WRWThd();
    setBits(s, TS_INIT_DONE);
    return 1;
}

void CHusb_IO::Create_WRWThd() {
    DeviceSlot& s = *findSlot(deviceNumber);
    const DeviceWorkers& workers = deviceWorkers();
    s.writer.transferSize.store(kPacketSize);
    setPipeName(s.writer, workers.writer);
    startWorker(s.writer, s.writerAlive, deviceNumber, workers.writer);
    setPipeName(s.recorder, workers.recorder);
    startWorker(s.recorder, s.recorderAlive, deviceNumber, workers.recorder);
    s.player.playActive.store(0);
    setPipeName(s.player, workers.player);
    startWorker(s.player, s.playerAlive, deviceNumber, workers.player);
    // A sound worker that an earlier close gave up on may be waiting within its job: it learns
    // at once that its block is taken, and lets go of its file.
    wakeWorkers(s);
    (void)pollUntil(
        35, 12, [&] { return s.pipesOpen.load() >= 4; }, s.stateChanged);
}

int CHusb_IO::RequestSpaceCode() {
    return sendAndWait(deviceNumber, makeCommand(kRequestSpaceCode), kLimitNormal);
}

int CHusb_IO::ExistUSB_IO() {
    DeviceSlot* slot = findSlot(deviceNumber);
    if (slot == nullptr) {
        return 1;
    }
    DeviceSlot& s = *slot;
    stopWorker(s, s.watcher, s.watcherAlive, 10);
    s.reader.run.store(0);
    // The box's answer wakes the reader out of its blocked read, so that it sees run at 0.
    if (wakeReader(deviceNumber, s) == kNotConnected && readerMayBeBlocked(s) &&
        pollUntil(35, 12,
                  [&] { return !hasBits(s, TS_NOT_CONNECTED) || !readerMayBeBlocked(s); }) &&
        readerMayBeBlocked(s)) {
        (void)wakeReader(deviceNumber, s);
    }
    stopWorker(s, s.reader, s.readerAlive, 20);
    stopWorker(s, s.recorder, s.recorderAlive, 20);
    stopWorker(s, s.player, s.playerAlive, 20);
    // Last, since the close-time command above needs it.
    stopWorker(s, s.writer, s.writerAlive, 20);
    {
        // A reader that did not end in time must not write into a handle that may be gone.
        velk::platform::MutexLock guard(s.echoLock);
        s.echoTarget = nullptr;
    }
    Clock::sleep(10);
    s.telStatus.store(TS_NOT_CONNECTED);
    return 1;
}
