/*
 * Supplies silence for a line and converts A-law samples to and from 16-bit linear, so that two
 * signals can be mixed by adding their levels.
 */
#include "Velk/sim/SimAlawSource.h"

#include <algorithm>
#include <cstring>

namespace velk::sim {
namespace {

constexpr std::uint8_t kSilence = 0xD5;
// Silence of the other sign: both decode to a level of 8 out of 32768.
constexpr std::uint8_t kNegativeSilence = 0x55;

}  // namespace

void SilentLine::fill(std::uint64_t, std::uint8_t* out, std::size_t count) {
    std::memset(out, kSilence, count);
}

std::int16_t alawToLinear(std::uint8_t alaw) {
    const int a = alaw ^ 0x55;
    int magnitude = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        // Restores the leading bit (0x100) and adds half a step (8): 0xAA becomes 0xFF, segment 7,
        // and gives 504 << 6 = 32256.
        magnitude = (magnitude + 0x108) << (segment - 1);
    }
    return static_cast<std::int16_t>((a & 0x80) ? magnitude : -magnitude);
}

std::uint8_t linearToAlaw(int linear) {
    int value = std::clamp(linear, -32768, 32767) >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // Maps -4096..-1 onto 4095..0, so the lowest input still fits segment 7.
        value = -value - 1;
    }
    int segment = 0;
    // For 1000 the value is 125, which stops at segment 2; the result 0xFA decodes to 1008.
    while (segment < 8 && value > (0x20 << segment) - 1) {
        ++segment;
    }
    if (segment >= 8) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    const int quantised = segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<std::uint8_t>(((segment << 4) | quantised) ^ mask);
}

std::uint8_t mixAlaw(std::uint8_t line, std::uint8_t played) {
    // Adding silence's 8 would alter quiet samples: 24 would become 32, which encodes to a step
    // that decodes as 40.
    if (line == kSilence || line == kNegativeSilence) {
        return played;
    }
    return linearToAlaw(alawToLinear(line) + alawToLinear(played));
}

}  // namespace velk::sim
