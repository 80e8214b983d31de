// The device key the soak runs with: recognisable, so that a copy of it anywhere in what the
// library writes is found.
#pragma once

namespace velk::soak {

inline constexpr char kSoakDeviceKey[] = "SoakKey=7Qz!v9Lw";
static_assert(sizeof kSoakDeviceKey == 17, "a device key is 16 characters");

// Sets the key for the library and the simulated box, before either reads its settings.
void useSoakDeviceKey();

}  // namespace velk::soak
