// The headless run's devices: real handles of the device library.
#pragma once

#include "Brennic/core/HeadlessRun.h"

namespace brennic {

OpenedDevice openVelkDevice(int deviceNumber);

}  // namespace brennic
