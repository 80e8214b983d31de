#include "Velk/sim/SimSoundFirmware.h"

#include "Velk/sim/SimFirmware.h"

namespace velk::sim {

bool SimSoundFirmware::command(const Packet&, SimOutbox&) {
    return false;
}

std::optional<std::uint64_t> SimSoundFirmware::pump(SimOutbox&) {
    return std::nullopt;
}

void SimSoundFirmware::unplugged() {}

}  // namespace velk::sim
