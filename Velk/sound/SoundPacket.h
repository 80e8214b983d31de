// The sound-in packets: "stcq", an event byte, a key byte and 250 A-law bytes; the recorder reads
// them two at a time.
#pragma once

#include <cstdint>

#include "Velk/transport/DeviceSlot.h"

namespace velk::sound {

inline constexpr std::uint32_t kSoundPacketSize = 256;
inline constexpr std::uint32_t kPacketPairSize = 2 * kSoundPacketSize;
inline constexpr std::uint32_t kPacketSoundOffset = 6;
inline constexpr std::uint32_t kPacketSoundBytes = kSoundPacketSize - kPacketSoundOffset;
inline constexpr std::uint32_t kPairSoundBytes = 2 * kPacketSoundBytes;

bool hasSignature(const std::uint8_t* packet);

// Applies a packet's event byte to the status word and stores its key code, unless the event
// byte has its bit 0x80 set.
void applyPacketEvents(transport::DeviceSlot& s, const std::uint8_t* packet);

// The bytes to read and drop after a pair that lost its signature, so that the next read
// starts at a packet: 64 times the index of the first of offsets 0, 64, 128, 192 that holds
// the signature, or 256 when none does.
std::uint32_t realignmentBytes(const std::uint8_t* pair);

}  // namespace velk::sound
