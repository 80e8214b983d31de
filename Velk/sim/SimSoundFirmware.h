// The simulated box's firmware for the sound streams: sound-in packet pairs, play requests and what
// is played.
#pragma once

#include <cstdint>
#include <optional>

#include "Velk/sim/SimBus.h"

namespace velk::sim {

class SimOutbox;

class SimSoundFirmware {
public:
    // A command reached the box; true when this part answered it.
    bool command(const Packet& command, SimOutbox& out);
    // Queues what is due by out.nowMs(); the clock time of the next event, if any.
    std::optional<std::uint64_t> pump(SimOutbox& out);
    void unplugged();
};

}  // namespace velk::sim
