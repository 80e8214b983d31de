/*
 * Puts the device and its line watch on the same library handle, which stays valid after either is
 * destroyed.
 */
#include "Brennic/headless/VelkHeadless.h"

#include "Brennic/core/VelkDevice.h"
#include "Brennic/headless/VelkLineWatch.h"

namespace brennic {

OpenedDevice openVelkDevice(int deviceNumber) {
    auto device = std::make_unique<VelkDevice>(deviceNumber);
    auto watch = std::make_unique<VelkLineWatch>(device->handle());
    return {std::move(device), std::move(watch), {}};
}

}  // namespace brennic
