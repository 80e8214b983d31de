// Writes into the box: the 240-byte flash block, the device-number record, and command 18.
#include "Velk/Velk.h"
#include "Velk/device/Exchange.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"

using velk::device::commandCarrying;
using velk::device::exchange;
using enum velk::transport::CommandCode;
using velk::transport::DeviceSlot;
using velk::transport::kBadArgument;
using velk::transport::kFailed;
using velk::transport::kLimitNormal;
using velk::transport::kLimitShort;
using velk::transport::kNotConnected;
using velk::transport::makeCommand;
using velk::transport::sendAndWait;

namespace {

constexpr int kFlashPackets = 4;
constexpr std::size_t kFlashBytesPerPacket = 60;
constexpr std::size_t kFlashDataAt = 4;
constexpr std::size_t kDeviceNumberRecordBytes = 18;

int flashResultOf(const DeviceSlot& s) {
    return s.device.flashResult.load();
}

}  // namespace

int CHusb_IO::WriteDataToFlash(unsigned char* data) {
    if (data == nullptr) {
        return kBadArgument;
    }
    if (velk::device::notConnected(deviceNumber)) {
        return kNotConnected;
    }
    for (int n = 0; n < kFlashPackets; ++n) {
        velk::transport::CommandPacket packet = commandCarrying(
            kFlashData, kFlashDataAt, data + kFlashBytesPerPacket * n, kFlashBytesPerPacket);
        packet[1] = static_cast<std::uint8_t>(n);
        // Whatever kept a packet from the box, the block is not written: one answer for all.
        if (sendAndWait(deviceNumber, packet, kLimitNormal) < 1) {
            return kFailed;
        }
    }
    return flashResultOf(*velk::transport::findSlot(deviceNumber));
}

int CHusb_IO::SetQXDeviceNmb(unsigned char* record) {
    if (record == nullptr) {
        return kBadArgument;
    }
    return exchange(deviceNumber,
                    commandCarrying(kDeviceNumberRecord, 1, record, kDeviceNumberRecordBytes),
                    kLimitShort, flashResultOf);
}

int CHusb_IO::FS_Open() {
    return sendAndWait(deviceNumber, makeCommand(kFileSystem, {0}), kLimitShort);
}

int CHusb_IO::FS_Close() {
    // A playback still streaming is stopped before the box closes what it plays from.
    const velk::transport::DeviceSlot* s = velk::transport::findSlot(deviceNumber);
    if (s != nullptr && s->player.playActive.load() == 1) {
        (void)StopPlaySound();
    }
    return sendAndWait(deviceNumber, makeCommand(kFileSystem, {1}), kLimitShort);
}
