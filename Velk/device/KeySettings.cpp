/*
 * Builds the device key and multiplier from the built-in pair and two optional overrides, and
 * keeps the outcome for the whole process. The first keySettings() call parses the environment
 * under a lock; later calls return a copy of that outcome, a failed parse included.
 * parseKeySettings works only on its arguments, so overrides can be checked without touching the
 * environment.
 */
#include "Velk/device/KeySettings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Velk/platform/Mutex.h"

namespace velk::device {
namespace {

// The defaults a box's firmware is built with. Kept out of every message and log.
constexpr char kBuiltInDeviceKey[] = "q7#Lx2$Vn9@Rt4!k";
static_assert(sizeof kBuiltInDeviceKey == kKeyBytes + 1);
constexpr std::uint16_t kBuiltInMultiplier = 1021;

bool parseDeviceKey(std::string_view text, std::array<std::uint8_t, kKeyBytes>& key) {
    if (text.size() != key.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
        // Bytes are stored as they are checked, so a failure can leave key partly overwritten;
        // parseKeySettings then drops its copy.
        key[i] = c;
    }
    return true;
}

bool parseMultiplier(std::string_view text, std::uint16_t& multiplier) {
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is cut off here: "0x10" gives 16. A bare "0x"
    // is kept whole and fails below, where parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars takes no sign and no spaces here, but would take a leading '-'.
    if (text.empty() || text.front() == '-') {
        return false;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters, as in "12a". The 32-bit value lets 65536 be
    // refused instead of wrapping to 0.
    if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) {
        return false;
    }
    multiplier = static_cast<std::uint16_t>(value);
    return true;
}

platform::Mutex g_lock;
// Kept apart from g_settings, because an empty g_settings is also a finished result.
bool g_read VELK_GUARDED_BY(g_lock) = false;
std::optional<KeySettings> g_settings VELK_GUARDED_BY(g_lock);

}  // namespace

KeySettings builtInKeySettings() {
    KeySettings settings{};
    std::memcpy(settings.deviceKey.data(), kBuiltInDeviceKey, kKeyBytes);
    settings.multiplier = kBuiltInMultiplier;
    return settings;
}

std::optional<KeySettings> parseKeySettings(const char* deviceKey, const char* multiplier) {
    KeySettings settings = builtInKeySettings();
    if (deviceKey != nullptr && !parseDeviceKey(deviceKey, settings.deviceKey)) {
        return std::nullopt;
    }
    if (multiplier != nullptr && !parseMultiplier(multiplier, settings.multiplier)) {
        return std::nullopt;
    }
    return settings;
}

std::optional<KeySettings> keySettings() {
    platform::MutexLock guard(g_lock);
    if (!g_read) {
        g_settings =
            parseKeySettings(std::getenv("QX_DEVICE_KEY"), std::getenv("QX_KEY_MULTIPLIER"));
        g_read = true;
    }
    return g_settings;
}

void forgetKeySettingsForTests() {
    platform::MutexLock guard(g_lock);
    g_read = false;
}

}  // namespace velk::device
