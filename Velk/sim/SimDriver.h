// The driver backend through which the library sees the simulated boxes of SimBus.
#pragma once

#include "Velk/platform/Driver.h"

namespace velk::sim {

// Holds no state of its own: handles and boxes live in SimHub, so any instance sees the same
// boxes.
class SimDriver final : public platform::Driver {
public:
    const char* name() const override { return "sim"; }

    // The returned set is a heap-allocated snapshot that must be given back to closeInterfaceSet.
    // Boxes plugged later do not appear in it.
    platform::InterfaceSet openInterfaceSet(const platform::Guid& interfaceClass) override;
    platform::InterfaceLookup interfacePath(platform::InterfaceSet set,
                                            const platform::Guid& interfaceClass,
                                            std::uint32_t index, std::string& path) override;
    void closeInterfaceSet(platform::InterfaceSet set) override;

    platform::DriverHandle open(const char* path) override;
    // Probe and stream setup need a handle opened without a pipe; a pipe reset needs a pipe's
    // handle.
    bool control(platform::DriverHandle handle, std::uint32_t code, const void* in,
                 std::uint32_t inSize, void* out, std::uint32_t outSize) override;
    bool read(platform::DriverHandle handle, void* buffer, std::uint32_t size,
              std::uint32_t* transferred) override;
    bool write(platform::DriverHandle handle, const void* buffer, std::uint32_t size) override;
    void close(platform::DriverHandle handle) override;
};

}  // namespace velk::sim
