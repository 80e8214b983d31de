/*
 * Turns one read of two sound-in packets into line state and sound. Both signatures are checked
 * before anything is taken, so a misaligned read cannot change status bits, push a key or reach
 * the recording. The caller either appends the sound or skips the bytes given back.
 */
#include "Velk/sound/SoundPacket.h"

#include <algorithm>
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/transport/StatusDecoder.h"

namespace velk::sound {
namespace {

constexpr std::uint8_t kIgnoreEvents = 0x80;
constexpr std::uint32_t kRealignStep = 64;

bool hasSignature(const std::uint8_t* packet) {
    return std::memcmp(packet, "stcq", 4) == 0;
}

// A packet whose event byte has its bit 0x80 set brings neither events nor a key code.
void applyPacketEvents(transport::DeviceSlot& s, const std::uint8_t* packet) {
    const std::uint8_t event = packet[4];
    const std::uint8_t key = packet[5];
    if (event & kIgnoreEvents) {
        return;
    }
    // The bits are tested independently and in this order, so a later one wins: 0x18 sets TS_PHONE
    // and its latch, then clears TS_PHONE alone.
    if (event & 0x02) {
        transport::setBits(s, TS_BUSY_TONE);
    }
    if (event & 0x04) {
        transport::clearBits(s, TS_OFFHOOK | TS_PHONE);
    }
    if (event & 0x08) {
        transport::setBits(s, TS_PHONE | TS_PHONE_LATCH);
    }
    if (event & 0x10) {
        transport::clearBits(s, TS_PHONE);
    }
    if (key != 0) {
        transport::pushKeyCode(s, key);
    }
}

std::uint32_t realignmentBytes(const std::uint8_t* pair) {
    std::uint32_t k = 0;
    // The count is tested first, so the last comparison is at offset 192. A signature at 128 gives
    // 128.
    while (k < 4 && !hasSignature(pair + k * kRealignStep)) {
        ++k;
    }
    return k * kRealignStep;
}

}  // namespace

PairOutcome takePacketPair(transport::DeviceSlot& s, const std::uint8_t* pair,
                           std::array<std::uint8_t, kPairSoundBytes>& sound) {
    const std::uint8_t* second = pair + kSoundPacketSize;
    if (!hasSignature(pair) || !hasSignature(second)) {
        // When only the second packet lacks its signature this gives 0: the pair is dropped and
        // nothing is skipped.
        return {false, realignmentBytes(pair)};
    }
    applyPacketEvents(s, pair);
    applyPacketEvents(s, second);
    std::copy_n(pair + kPacketSoundOffset, kPacketSoundBytes, sound.data());
    std::copy_n(second + kPacketSoundOffset, kPacketSoundBytes, sound.data() + kPacketSoundBytes);
    return {true, 0};
}

}  // namespace velk::sound
