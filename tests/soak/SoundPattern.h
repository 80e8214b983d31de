// Sound that says where it came from. Every byte of a device's stream names the device and its
// place in the stream, so that a recording or what a box received can be checked byte for
// byte: a lost or repeated pair breaks the count, a byte of another device has the wrong name.
//
// The line's sound uses loud A-law codes (segment 7) and the played sound quiet ones (segment
// 1): the simulated box mixes what is played into the line, and a quiet code added to a loud
// one leaves the loud one as it was, so a recording holds the line's pattern unchanged while a
// playback runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Velk/sim/SimAlawSource.h"

namespace velk::soak {

enum class Stream { Line, Played };

// The byte at position n of the device's stream.
std::uint8_t patternByte(Stream stream, int device, std::uint64_t n);
// The device whose stream holds this byte, or -1.
int deviceOfByte(Stream stream, std::uint8_t byte);

struct PatternCheck {
    bool ok = true;
    std::string problem;  // empty when ok
    std::uint64_t firstPosition = 0;
};
// The bytes are one unbroken run of the device's stream.
PatternCheck checkUnbroken(Stream stream, int device, const std::uint8_t* bytes, std::size_t n);
// Every byte belongs to the device's stream (a stream that may legitimately miss pieces).
PatternCheck checkOwn(Stream stream, int device, const std::uint8_t* bytes, std::size_t n);

// Empty when what the box plays and the line cannot disturb each other in the mix; else why.
std::string checkMixLeavesLineAlone();

// The line of a simulated box carrying the device's pattern.
class PatternLine final : public sim::LineSoundSource {
public:
    explicit PatternLine(int device) : device_(device) {}
    void fill(std::uint64_t firstSample, std::uint8_t* out, std::size_t count) override;

private:
    int device_;
};

}  // namespace velk::soak
