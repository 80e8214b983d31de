#include "Velk/sim/SimDeviceFirmware.h"

#include "Velk/sim/SimFirmware.h"

namespace velk::sim {

bool SimDeviceFirmware::command(const Packet&, SimOutbox&) {
    return false;
}

std::optional<std::uint64_t> SimDeviceFirmware::pump(SimOutbox&) {
    return std::nullopt;
}

void SimDeviceFirmware::unplugged() {}

}  // namespace velk::sim
