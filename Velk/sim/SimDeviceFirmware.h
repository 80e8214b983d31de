// The simulated box's firmware for the box's identity, its flash and device number, and the
// factory test echo.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Velk/sim/SimBus.h"

namespace velk::sim {

class SimOutbox;

class SimDeviceFirmware {
public:
    SimDeviceFirmware();

    // A command reached the box; true when this part answered it.
    bool command(const Packet& command, SimOutbox& out);
    // Queues what is due by out.nowMs(); the clock time of the next event, if any.
    std::optional<std::uint64_t> pump(SimOutbox& out);
    void unplugged();

    // Controls (SimBus, under the box's lock).
    SimBus::Identity identity;
    std::uint8_t flashResult = 0;
    std::optional<int> unansweredFlashPacket;
    std::array<std::uint8_t, 240> flash{};
    std::array<std::uint8_t, 18> deviceNumberRecord{};

private:
    Packet identityAnswer(std::uint8_t kind, const std::array<std::uint8_t, 16>& plain) const;
    bool writeFlash(const Packet& command, SimOutbox& out);
};

}  // namespace velk::sim
