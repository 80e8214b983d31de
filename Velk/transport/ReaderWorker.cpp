// The reader worker "QXDrv0": decides whether the box is there, and reads and decodes the
// status pipe for as long as it is.
#include <memory>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/DeviceSearch.h"
#include "Velk/transport/StatusDecoder.h"
#include "Velk/transport/Workers.h"

namespace velk::transport {
namespace {

using platform::Clock;

// One opening cycle; true with the status pipe open, false when the worker is asked to end.
bool openStatusPipe(DeviceSlot& s, int device, PipeHandles& h) {
    int failures = 0;
    while (keepRunning(s.reader)) {
        const PipeOpenResult result =
            attemptPipeOpen(device, s.reader.pipeName, PipeRole::Reader, h);
        if (result == PipeOpenResult::Opened) {
            countOpenedPipe(s, false);
            setBits(s, TS_PROBED | TS_LINK_CHANGED);
            return true;
        }
        if (result == PipeOpenResult::ProbeFailed) {
            // A box that answers its pipe but not the probe is retried at once.
            clearBits(s, TS_PROBED);
            failures = 0;
            continue;
        }
        h.closeAll();
        ++failures;
        Clock::sleep(failures <= 4 ? 10 : 100);
        if (failures >= 2) {
            setBits(s, TS_PROBED | TS_LINK_CHANGED);
        }
    }
    return false;
}

void connectionLost(DeviceSlot& s, PipeHandles& h) {
    platform::driver().control(h.pipe, IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0);
    setBits(s, TS_LINK_CHANGED | TS_NOT_CONNECTED | TS_LINK_LOST);
    clearBits(s, TS_PROBED);
    s.readerOnline.store(0);
    s.linkNotice.fetch_or(0x1);
    // Gives the other workers' transfers time to fail on their own before their pipes go.
    Clock::sleep(500);
    s.commandPipeLost.store(1);
    s.recordPipeLost.store(1);
    s.playPipeLost.store(1);
    s.pipesOpen.store(0);
    wakeWorkers(s);
}

}  // namespace

void readerWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    WorkerBlock& block = s.reader;
    const std::uint32_t size = kPacketSize;
    block.transferSize.store(size);
    auto buffer = std::make_unique<std::uint8_t[]>(size + 16);
    block.transferBuf.store(buffer.get());

    PipeHandles h;
    while (openStatusPipe(s, device, h)) {
        bool lost = false;
        while (keepRunning(block)) {
            s.readerOnline.store(1);
            // Checked again after going online: a close either sees the reader online and
            // makes the box speak, or the reader sees the close and does not start a read.
            if (!keepRunning(block)) {
                break;
            }
            std::uint32_t got = 0;
            if (!platform::driver().read(h.pipe, buffer.get(), size, &got)) {
                lost = true;
                break;
            }
            // A short read is decoded too: what it did not deliver keeps the bytes of the
            // packet before.
            buffer[size] = 0;
            decodeStatusPacket(s, buffer.get());
        }
        if (!lost) {
            break;
        }
        connectionLost(s, h);
        clearBits(s, TS_PROBED);
        h.closeAll();
    }

    h.closeAll();
    if (ownsBlock(block)) {
        clearBits(s, TS_PROBED);
        block.transferBuf.store(nullptr);
    }
    buffer.reset();
    workerEnded(block, s.readerAlive);
}

}  // namespace velk::transport
