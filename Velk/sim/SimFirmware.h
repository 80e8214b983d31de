// The simulated box's firmware: what it answers to each command and what it sends by itself.
// The transport side (SimBox) moves the bytes; the firmware decides them. Each family of the box
// keeps its behaviour and state in a part of its own; SimFirmware asks the parts in turn.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimDeviceFirmware.h"
#include "Velk/sim/SimLineFirmware.h"
#include "Velk/sim/SimSoundFirmware.h"

namespace velk::sim {

// Status packets on their way to the host, by the clock time at which the box sends them;
// packets due at the same time leave in the order they were queued.
using StatusQueue = std::multimap<std::uint64_t, Packet>;

// Where a firmware part puts what the box sends on the status pipe.
class SimOutbox {
public:
    SimOutbox(StatusQueue& queue, std::uint64_t nowMs) : queue_(queue), nowMs_(nowMs) {}
    std::uint64_t nowMs() const { return nowMs_; }
    void sendAt(std::uint64_t dueMs, const Packet& packet) { queue_.emplace(dueMs, packet); }
    void sendNow(const Packet& packet) { sendAt(nowMs_, packet); }

private:
    StatusQueue& queue_;
    std::uint64_t nowMs_;
};

class SimFirmware {
public:
    // The line's sound is made from the line part (SimLineSynth), which the sound part holds
    // by reference: a firmware stays where it was made.
    SimFirmware();
    SimFirmware(const SimFirmware&) = delete;
    SimFirmware& operator=(const SimFirmware&) = delete;

    // A command packet reached the box. Returns whether a part answered it; when none did,
    // the box answers with its default completing packet (SimBox).
    bool command(const Packet& command, SimOutbox& out);

    // Runs the behaviours that go on by themselves (events on a timeline, periodic reports):
    // queues whatever is due by out.nowMs() and returns the clock time of the next one, if any.
    std::optional<std::uint64_t> pump(SimOutbox& out);

    // The box is unplugged: every stream and timeline stops.
    void unplugged();

    SimLineFirmware line;
    SimSoundFirmware sound;
    SimDeviceFirmware device;
};

}  // namespace velk::sim
