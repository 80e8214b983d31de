// The simulated box's controls for its identity, flash and device number.
#include <memory>

#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimHub.h"

namespace velk::sim {
namespace {

// Runs action on the box's device firmware under the box's lock and returns what it gives;
// an unknown box gives a value-initialised result.
template <typename Action>
auto onDeviceFirmware(int id, Action action) {
    using Result = decltype(action(std::declval<SimDeviceFirmware&>()));
    const std::shared_ptr<SimBox> box = SimHub::instance().box(id);
    if (!box) {
        return Result();
    }
    return box->withFirmware(
        [&](SimFirmware& firmware, SimOutbox&) { return action(firmware.device); });
}

}  // namespace

void SimBus::setIdentity(int box, const Identity& identity) {
    onDeviceFirmware(box, [&](SimDeviceFirmware& device) { device.identity = identity; });
}

SimBus::Identity SimBus::identity(int box) const {
    return onDeviceFirmware(box, [](SimDeviceFirmware& device) { return device.identity; });
}

void SimBus::setFlashResult(int box, std::uint8_t result) {
    onDeviceFirmware(box, [&](SimDeviceFirmware& device) { device.flashResult = result; });
}

void SimBus::setUnansweredFlashPacket(int box, std::optional<int> packetNumber) {
    onDeviceFirmware(
        box, [&](SimDeviceFirmware& device) { device.unansweredFlashPacket = packetNumber; });
}

std::array<std::uint8_t, 240> SimBus::flash(int box) const {
    return onDeviceFirmware(box, [](SimDeviceFirmware& device) { return device.flash; });
}

std::array<std::uint8_t, 18> SimBus::deviceNumberRecord(int box) const {
    return onDeviceFirmware(box,
                            [](SimDeviceFirmware& device) { return device.deviceNumberRecord; });
}

}  // namespace velk::sim
