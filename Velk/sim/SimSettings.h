// The simulated boxes an application started with the simulated driver finds without any call of
// its own, as its environment lists them.
#pragma once

namespace velk::sim {

// Plugs one box per device number listed in QX_SIM_BOXES, comma-separated with spaces allowed
// around each number ("0" when unset). An item that is not a whole number, or not a device
// number 0..3, plugs nothing.
void plugBoxesFromEnvironment();

}  // namespace velk::sim
