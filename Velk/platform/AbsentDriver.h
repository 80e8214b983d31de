// The backend of a system without a driver for real boxes: every interface class is empty and
// nothing opens, so every box is absent.
#pragma once

#include "Velk/platform/Driver.h"

namespace velk::platform {

class AbsentDriver final : public Driver {
public:
    const char* name() const override { return "absent"; }

    InterfaceSet openInterfaceSet(const Guid& interfaceClass) override;
    InterfaceLookup interfacePath(InterfaceSet set, const Guid& interfaceClass, std::uint32_t index,
                                  std::string& path) override;
    void closeInterfaceSet(InterfaceSet set) override;

    DriverHandle open(const char* path) override;
    bool control(DriverHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                 void* out, std::uint32_t outSize) override;
    bool read(DriverHandle handle, void* buffer, std::uint32_t size,
              std::uint32_t* transferred) override;
    bool write(DriverHandle handle, const void* buffer, std::uint32_t size) override;
    void close(DriverHandle handle) override;
};

}  // namespace velk::platform
