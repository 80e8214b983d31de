// The first test of every line operation that talks to the box or reads what it reported.
#pragma once

#include "Velk/Velk.h"
#include "Velk/transport/DeviceSlot.h"

namespace velk::line {

// The device's slot while its box is connected; nullptr while it is not, or when the number
// has no slot (the operation then returns -1).
inline transport::DeviceSlot* connectedSlot(int device) {
    transport::DeviceSlot* s = transport::findSlot(device);
    return s != nullptr && !transport::hasBits(*s, TS_NOT_CONNECTED) ? s : nullptr;
}

}  // namespace velk::line
