/*
 * Joins the line, sound and device parts into one firmware by passing commands, pumping and
 * unplugging on to them.
 */
#include "Velk/sim/SimFirmware.h"

#include <algorithm>
#include <memory>

#include "Velk/sim/SimLineSynth.h"

namespace velk::sim {
namespace {

// An empty time means nothing is planned, so it must not win over a real one.
std::optional<std::uint64_t> earlier(std::optional<std::uint64_t> a,
                                     std::optional<std::uint64_t> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

}  // namespace

SimFirmware::SimFirmware() : sound(std::make_shared<SimLineSynth>(line)) {}

// The first part to return true ends the search, so later parts never see that command.
bool SimFirmware::command(const Packet& command, SimOutbox& out) {
    return line.command(command, out) || sound.command(command, out) ||
           device.command(command, out);
}

std::optional<std::uint64_t> SimFirmware::pump(SimOutbox& out) {
    return earlier(earlier(line.pump(out), sound.pump(out)), device.pump(out));
}

void SimFirmware::unplugged() {
    line.unplugged();
    sound.unplugged();
    device.unplugged();
}

}  // namespace velk::sim
