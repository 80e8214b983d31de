// The simulated line's own sound, synthesised from what the line firmware plays and reports:
// ringing, caller identification in FSK or DTMF, the 450 Hz tone cadence and key tones. It keeps no
// timeline of its own: it reads the line firmware's, under the box's lock (the sound firmware
// fills its packets there), so that a recording holds what the status pipe said, when it said
// it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Velk/sim/SimAlawSource.h"

namespace velk::sim {

class SimLineFirmware;

class SimLineSynth final : public LineSoundSource {
public:
    // line: the box's line firmware, which outlives this source (both belong to SimFirmware).
    explicit SimLineSynth(const SimLineFirmware& line) : line_(line) {}

    void fill(std::uint64_t firstSample, std::uint8_t* out, std::size_t count) override;

private:
    const SimLineFirmware& line_;
};

}  // namespace velk::sim
