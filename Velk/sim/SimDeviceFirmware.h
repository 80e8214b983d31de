// The simulated box's firmware for the box's identity, its flash and device number, and the factory
// test echo.
#pragma once

#include <cstdint>
#include <optional>

#include "Velk/sim/SimBus.h"

namespace velk::sim {

class SimOutbox;

class SimDeviceFirmware {
public:
    // A command reached the box; true when this part answered it.
    bool command(const Packet& command, SimOutbox& out);
    // Queues what is due by out.nowMs(); the clock time of the next event, if any.
    std::optional<std::uint64_t> pump(SimOutbox& out);
    void unplugged();
};

}  // namespace velk::sim
