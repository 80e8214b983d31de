// How int arguments become bytes of a command packet.
#pragma once

#include <cstdint>

namespace velk::line {

// An int argument contributes its low 8 bits.
inline std::uint8_t low8(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// An on/off argument sends 1 only when it is exactly 1; 2 or -1 send 0.
inline std::uint8_t onOff(int value) {
    return value == 1 ? 1 : 0;
}

}  // namespace velk::line
