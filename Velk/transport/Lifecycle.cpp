// Opening and closing a device: the five workers, started in order and stopped in order with
// bounded waits.
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/sound/SoundWorkers.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

using velk::platform::Clock;
using velk::platform::pollUntil;
using velk::platform::ThreadPriority;
using namespace velk::transport;

namespace {

// The recorder keeps only small frames on its stack.
constexpr std::size_t kRecorderStack = 10000;

void setPipeName(WorkerBlock& block, const char* name) {
    std::strncpy(block.pipeName, name, sizeof block.pipeName - 1);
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
        std::lock_guard<std::mutex> guard(s.echoLock);
        s.echoTarget = echoBuf;
    }
    startWorker(s.watcher, s.watcherAlive, deviceNumber, "QXWatch", ThreadPriority::Normal, 0,
                watcherWorker);
    s.reader.transferSize.store(kPacketSize);
    setPipeName(s.reader, "QXDrv0");
    startWorker(s.reader, s.readerAlive, deviceNumber, "QXDrv0", ThreadPriority::Normal, 0,
                readerWorker);
    makeDeviceKeySchedule();
    Create_WRWThd();
    setBits(s, TS_INIT_DONE);
    return 1;
}

void CHusb_IO::Create_WRWThd() {
    DeviceSlot& s = *findSlot(deviceNumber);
    s.writer.transferSize.store(kPacketSize);
    setPipeName(s.writer, "QXDrv1");
    startWorker(s.writer, s.writerAlive, deviceNumber, "QXDrv1", ThreadPriority::Normal, 0,
                writerWorker);
    setPipeName(s.recorder, "QXDrv2");
    startWorker(s.recorder, s.recorderAlive, deviceNumber, "QXDrv2", ThreadPriority::Highest,
                kRecorderStack, velk::sound::recorderWorker);
    s.player.playActive.store(0);
    setPipeName(s.player, "QXDrv3");
    startWorker(s.player, s.playerAlive, deviceNumber, "QXDrv3", ThreadPriority::Normal, 0,
                velk::sound::playerWorker);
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
        std::lock_guard<std::mutex> guard(s.echoLock);
        s.echoTarget = nullptr;
    }
    Clock::sleep(10);
    s.telStatus.store(TS_NOT_CONNECTED);
    return 1;
}
