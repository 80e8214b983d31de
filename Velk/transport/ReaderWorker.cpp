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

// One opening cycle; true with the status pipe open, false when the worker is asked to end or
// no longer owns its block.
bool openStatusPipe(DeviceSlot& s, int device, PipeHandles& h) {
    WorkerBlock& block = s.reader;
    int failures = 0;
    while (keepRunning(block)) {
        const PipeOpenResult result = attemptPipeOpen(device, block.pipeName, PipeRole::Reader, h);
        if (result == PipeOpenResult::Opened) {
            return whileOwner(block, [&] {
                countOpenedPipe(s, false);
                setBits(s, TS_PROBED | TS_LINK_CHANGED);
            });
        }
        if (result == PipeOpenResult::ProbeFailed) {
            // A box that answers its pipe but not the probe is retried at once.
            whileOwner(block, [&] { clearBits(s, TS_PROBED); });
            failures = 0;
            continue;
        }
        h.closeAll();
        ++failures;
        Clock::sleep(failures <= 4 ? 10 : 100);
        if (failures >= 2) {
            whileOwner(block, [&] { setBits(s, TS_PROBED | TS_LINK_CHANGED); });
        }
    }
    return false;
}

// The status read failed: the connection is lost. False when the worker no longer owns its
// block, so that it ends instead of opening anew.
bool connectionLost(DeviceSlot& s, PipeHandles& h) {
    platform::driver().control(h.pipe, IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0);
    const bool owner = whileOwner(s.reader, [&] {
        setBits(s, TS_LINK_CHANGED | TS_NOT_CONNECTED | TS_LINK_LOST);
        clearBits(s, TS_PROBED);
        s.readerOnline.store(0);
        s.connectionLosses.fetch_add(1);
        s.linkNotice.fetch_or(0x1);
    });
    if (!owner) {
        return false;
    }
    // Gives the other workers' transfers time to fail on their own before their pipes go.
    Clock::sleep(500);
    if (!whileOwner(s.reader, [&] {
            s.commandPipeLost.store(1);
            s.recordPipeLost.store(1);
            s.playPipeLost.store(1);
            s.pipesOpen.store(0);
            clearBits(s, TS_PROBED);
        })) {
        return false;
    }
    wakeWorkers(s);
    return true;
}

}  // namespace

void readerWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    WorkerBlock& block = s.reader;
    const std::uint32_t size = kPacketSize;
    auto buffer = std::make_unique<std::uint8_t[]>(size + 16);
    const bool owner = whileOwner(block, [&] {
        block.transferSize.store(size);
        block.transferBuf.store(buffer.get());
    });

    PipeHandles h;
    while (owner && openStatusPipe(s, device, h)) {
        bool lost = false;
        while (keepRunning(block)) {
            if (!whileOwner(block, [&] { s.readerOnline.store(1); })) {
                break;
            }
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
            // packet before. A packet that reaches a reader whose block has passed to a later
            // open is dropped: that reader only ends.
            buffer[size] = 0;
            if (!whileOwner(block, [&] { decodeStatusPacket(s, buffer.get()); })) {
                break;
            }
        }
        if (!lost || !connectionLost(s, h)) {
            break;
        }
        h.closeAll();
    }

    h.closeAll();
    whileOwner(block, [&] {
        clearBits(s, TS_PROBED);
        block.transferBuf.store(nullptr);
    });
    buffer.reset();
    workerEnded(s, block, s.readerAlive);
}

}  // namespace velk::transport
