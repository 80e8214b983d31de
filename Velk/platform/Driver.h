// The operations the device code needs from the box's driver, and nothing more. Every call
// blocks; none has a time-out of its own.
#pragma once

#include <cstdint>
#include <string>

namespace velk::platform {

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

using DriverHandle = std::intptr_t;
inline constexpr DriverHandle kInvalidHandle = -1;

// An enumeration of the present interfaces of one class; nullptr when it cannot be had.
using InterfaceSet = void*;

enum class InterfaceLookup {
    Found,        // the path of interface i was read
    NoMoreItems,  // i is past the last interface: the enumeration ends
    Skip,         // interface i could not be enumerated or its path not read
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual const char* name() const = 0;

    virtual InterfaceSet openInterfaceSet(const Guid& interfaceClass) = 0;
    virtual InterfaceLookup interfacePath(InterfaceSet set, const Guid& interfaceClass,
                                          std::uint32_t index, std::string& path) = 0;
    virtual void closeInterfaceSet(InterfaceSet set) = 0;

    // Opens an interface path or a pipe path (interface path, backslash, pipe name).
    virtual DriverHandle open(const char* path) = 0;
    virtual bool control(DriverHandle handle, std::uint32_t code, const void* in,
                         std::uint32_t inSize, void* out, std::uint32_t outSize) = 0;
    virtual bool read(DriverHandle handle, void* buffer, std::uint32_t size,
                      std::uint32_t* transferred) = 0;
    virtual bool write(DriverHandle handle, const void* buffer, std::uint32_t size) = 0;
    virtual void close(DriverHandle handle) = 0;
};

// The backend of this process. It is chosen on first use, from QX_DRIVER ("win32" or "sim")
// or, when unset, the platform's default: win32 on Windows; elsewhere there is no driver for
// real boxes, so every box is absent.
Driver& driver();

// Chooses the backend by name before the first use; false when the name is unknown or a
// backend is already in use.
bool selectDriver(const char* name);

// Tests only: forget the chosen backend so that the next use chooses again.
void resetDriverChoiceForTests();

}  // namespace velk::platform
