// The writer worker "QXDrv1": puts the handed-over command packets on the command pipe.
#include <algorithm>
#include <cstring>

#include "Velk/platform/Clock.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/Workers.h"

namespace velk::transport {
namespace {

// Takes the packet out of cmdBuf in one step with clearing the request, so that the next
// hand-over can never overwrite a packet that was not yet taken.
bool claimPacket(DeviceSlot& s, CommandPacket& packet, std::uint32_t& size, std::uint32_t& serial) {
    platform::MutexLock claim(s.claimLock);
    if (s.writer.sendRequest.load() != 1) {
        return false;
    }
    serial = s.commandSerial.load();
    std::memcpy(packet.data(), s.cmdBuf.data(), kPacketSize);
    size = std::min(s.writer.transferSize.load(), kPacketSize);
    s.writer.sendRequest.store(0);
    return true;
}

// The command's waiter takes the outcome: a packet that never reached the box is not answered
// by whatever completing packet comes meanwhile (a late answer to an earlier command, a caller
// number), which would report a command the box never saw as done.
void endWrite(DeviceSlot& s, std::uint32_t serial, bool written) {
    s.writeFailed[serial % DeviceSlot::kWriteOutcomes].store(written ? 0 : 1);
    s.writeEndedSerial.store(serial);
    s.stateChanged.notify();
}

}  // namespace

void writerWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    CommandPacket packet{};
    std::uint32_t size = 0;
    std::uint32_t serial = 0;
    auto writeHandedPacket = [&](PipeKeeper& keeper) {
        bool claimed = false;
        // A writer whose block has passed to a later open leaves the packet to its successor.
        whileOwner(s.writer, [&] { claimed = claimPacket(s, packet, size, serial); });
        if (!claimed || !keepRunning(s.writer)) {
            return;
        }
        // A failed packet is not written again: its command ends with -3, whatever completing
        // packet arrives meanwhile (see endWrite).
        const bool written = platform::driver().write(keeper.pipe(), packet.data(), size);
        if (!written) {
            keeper.transferFailed();
        }
        endWrite(s, serial, written);
    };
    runPipeWorker(
        device, s.writer, s.writerAlive, PipeRole::Writer, s.commandPipeLost,
        [&](PipeKeeper& keeper) {
            writeHandedPacket(keeper);
            if (keeper.lost() || !keepRunning(s.writer)) {
                return;
            }
            if (handOverOwedAck(s)) {
                writeHandedPacket(keeper);
            } else if (ackDue(s)) {
                // A hand-over holds the channel and sends the acknowledgement first; look again
                // at the writer's pace rather than spin.
                platform::Clock::sleep(10);
            }
        },
        [&] { return s.writer.sendRequest.load() == 1 || ackDue(s); });
}

}  // namespace velk::transport
