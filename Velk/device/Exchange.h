// What the device family's operations share on top of the command channel: a command whose
// answer is taken out of the slot once the box has answered, and packets that carry caller
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/transport/CommandChannel.h"

namespace velk::device {

// Sends packet with the command channel's pattern and, once the box has answered, returns
// take(slot), which copies the answer out. A failure is returned as it came, with nothing
// taken.
template <typename Take>
int exchange(int device, const transport::CommandPacket& packet, int limit, Take take) {
    const int sent = transport::sendAndWait(device, packet, limit);
    if (sent < 1) {
        return sent;
    }
    return take(*transport::findSlot(device));
}

// A command packet of code with count caller bytes from packet byte at on.
inline transport::CommandPacket commandCarrying(std::uint8_t code, std::size_t at,
                                                const std::uint8_t* bytes, std::size_t count) {
    transport::CommandPacket packet = transport::makeCommand(code);
    std::memcpy(packet.data() + at, bytes, count);
    return packet;
}

// Whether the device's not-connected bit is set (or the number names no device).
inline bool notConnected(int device) {
    const transport::DeviceSlot* s = transport::findSlot(device);
    return s == nullptr || transport::hasBits(*s, TS_NOT_CONNECTED);
}

}  // namespace velk::device
