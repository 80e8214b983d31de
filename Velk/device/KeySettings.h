// The two secrets the library shares with the box's firmware: the device key the box enciphers
// its identity answers with, and the multiplier that forms key words from key bytes. Both have
// built-in defaults, which the simulated box uses too; a deployment whose boxes carry other
// values sets them in the environment:
//
//   QX_DEVICE_KEY       exactly 16 printable ASCII characters (0x20..0x7E)
//   QX_KEY_MULTIPLIER   0..65535, decimal or hexadecimal with 0x
//
// They are read once, when the library first needs them. A value that is set but malformed is
// not replaced by the default, which would decipher with a key the deployment did not choose:
// the settings are then unusable, and the identity reads refuse to run. Nothing here logs,
// prints or shows either value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Velk/device/ReplyCipher.h"

namespace velk::device {

struct KeySettings {
    std::array<std::uint8_t, kKeyBytes> deviceKey;
    std::uint16_t multiplier;
};

// The values built into the library, which the simulated box's firmware holds as well.
KeySettings builtInKeySettings();

// The built-in values with the given overrides (nullptr: not overridden); nothing when an
// override is malformed.
std::optional<KeySettings> parseKeySettings(const char* deviceKey, const char* multiplier);

// The settings in force: the built-in ones with the environment's overrides, read once;
// nothing when an override is malformed.
std::optional<KeySettings> keySettings();

// Reads the environment again at the next keySettings(), for tests that change it.
void forgetKeySettingsForTests();

}  // namespace velk::device
