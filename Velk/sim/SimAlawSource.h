// A-law sound on the simulated box's line: the source the box reads the line from (its own is
// SimLineSynth; a test may put another in its place), the G.711 A-law codec, and the mix of the
// line with what the host plays.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::sim {

// Sound on the line, as A-law bytes at 8000 samples a second. Sample n sounds at n / 8 ms of
// the library's clock while the box streams at its pace; a stream running flat out numbers its
// samples on from where it is.
class LineSoundSource {
public:
    virtual ~LineSoundSource() = default;
    virtual void fill(std::uint64_t firstSample, std::uint8_t* out, std::size_t count) = 0;
};

// A quiet line: A-law silence.
class SilentLine final : public LineSoundSource {
public:
    void fill(std::uint64_t firstSample, std::uint8_t* out, std::size_t count) override;
};

// G.711 A-law.
std::int16_t alawToLinear(std::uint8_t alaw);
std::uint8_t linearToAlaw(int linear);

// One sample of the line with one sample the host played. A silent line passes the played
// sample through unchanged, so that what is played is heard back byte for byte.
std::uint8_t mixAlaw(std::uint8_t line, std::uint8_t played);

}  // namespace velk::sim
