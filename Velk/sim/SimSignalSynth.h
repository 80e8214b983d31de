// The signals of a telephone line as functions of the sample index (8000 a second), counted from
// each signal's start: sines, DTMF pairs and phase-continuous FSK. Any stretch of a signal can be
// made on its own and in any order, and it joins its neighbours without a seam, so that the box
// can make its sound packets whenever the host reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::sim::synth {

inline constexpr std::uint64_t kSampleRate = 8000;
inline constexpr std::uint64_t kSamplesPerMs = kSampleRate / 1000;

// The peak of a sine of this level in 16-bit linear samples. 0 dBm0 as in G.711: the
// full-scale sine is +3.14 dBm0.
double amplitudeOf(double dbm0);

// Sample n of a sine that starts at phase 0.
double sine(double hz, std::uint64_t n, double amplitude);

// Sample n of a DTMF key's two tones, each of the given amplitude; 0 for a character that is no
// key (keys: 0-9, *, #, A-D).
double dtmf(char key, std::uint64_t n, double amplitudePerTone);

// A caller-identification transmission in FSK at 1200 baud: channel seizure (alternating bits
// from a 0), marks, then each byte of the message from its start bit (0) through its eight bits,
// least significant first, to its stop bit (1). Marks go on after the message.
class Fsk {
public:
    // message: not copied; it must outlive the object.
    Fsk(double markHz, double spaceHz, const std::vector<std::uint8_t>& message);

    // Bits of the transmission up to the last stop bit, and their length in samples, rounded up.
    std::uint64_t bits() const;
    std::uint64_t samples() const;

    // Adds samples first ... first + count - 1 of the transmission to out.
    void add(std::uint64_t first, double* out, std::size_t count, double amplitude) const;

private:
    bool bit(std::uint64_t index) const;
    double hz(std::uint64_t bitIndex) const { return bit(bitIndex) ? markHz_ : spaceHz_; }

    double markHz_;
    double spaceHz_;
    const std::vector<std::uint8_t>& message_;
};

}  // namespace velk::sim::synth
