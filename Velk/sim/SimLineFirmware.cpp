#include "Velk/sim/SimLineFirmware.h"

#include "Velk/sim/SimFirmware.h"

namespace velk::sim {

bool SimLineFirmware::command(const Packet&, SimOutbox&) {
    return false;
}

std::optional<std::uint64_t> SimLineFirmware::pump(SimOutbox&) {
    return std::nullopt;
}

void SimLineFirmware::unplugged() {}

}  // namespace velk::sim
