// The interface classes under which the simulated driver publishes its boxes: one per device
// number, differing only in the last byte.
#pragma once

#include <cstdint>
#include <optional>

#include "Velk/platform/Driver.h"

namespace velk::sim {

inline constexpr int kDeviceNumbers = 4;

inline constexpr platform::Guid interfaceClassOf(int device) {
    return {0x77F49321,
            0x16EF,
            0x11D2,
            {0xAD, 0x51, 0x00, 0x60, 0x97, 0xB5, 0x14, static_cast<std::uint8_t>(0xDD + device)}};
}

inline std::optional<int> deviceOfInterfaceClass(const platform::Guid& guid) {
    for (int device = 0; device < kDeviceNumbers; ++device) {
        const platform::Guid known = interfaceClassOf(device);
        bool same =
            guid.data1 == known.data1 && guid.data2 == known.data2 && guid.data3 == known.data3;
        for (int i = 0; i < 8; ++i) {
            same = same && guid.data4[i] == known.data4[i];
        }
        if (same) {
            return device;
        }
    }
    return std::nullopt;
}

}  // namespace velk::sim
