// The sound-in packets: "stcq", an event byte, a key byte and 250 A-law bytes; the recorder reads
// them two at a time.
#pragma once

#include <array>
#include <cstdint>

#include "Velk/transport/DeviceSlot.h"

namespace velk::sound {

inline constexpr std::uint32_t kSoundPacketSize = 256;
inline constexpr std::uint32_t kPacketPairSize = 2 * kSoundPacketSize;
inline constexpr std::uint32_t kPacketSoundOffset = 6;
inline constexpr std::uint32_t kPacketSoundBytes = kSoundPacketSize - kPacketSoundOffset;
inline constexpr std::uint32_t kPairSoundBytes = 2 * kPacketSoundBytes;

// What one read of a packet pair leaves to do.
struct PairOutcome {
    // Both packets carried the signature: their sound is to be appended.
    bool recorded;
    // Otherwise, the bytes to read and drop so that the next read starts at a packet: 64 times
    // the index of the first of offsets 0, 64, 128, 192 that holds the signature, or 256 when
    // none does.
    std::uint32_t skipBytes;
};

// Takes one read of kPacketPairSize bytes. A pair whose two packets carry the signature has
// the event and key bytes of each applied, in order, and its 500 sound bytes copied to sound.
// Any other pair is dropped whole: nothing of it is applied or copied.
PairOutcome takePacketPair(transport::DeviceSlot& s, const std::uint8_t* pair,
                           std::array<std::uint8_t, kPairSoundBytes>& sound);

}  // namespace velk::sound
