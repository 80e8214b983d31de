// The library's Windows backend as the tests run it under wine 8: the real Win32Driver, with
// the path of every interface it enumerates handed on in a form that wine opens as Windows
// would.
//
// On Windows the box's driver serves "<interface path>" and "<interface path>\QXDrv0" from one
// device, the second as a name below it. Wine 8 never hands a driver the rest of a name below
// its device, so the test driver (driver/qxbox.c) publishes the interface and its pipes' folder
// as two objects, linked as "X" and "X " (a space at the end). One DOS path reaches both:
// "\\.\X " names the interface, as wine drops the space at the end of a path's last component,
// and "\\.\X \QXDrv0" a pipe, as the space stays before a backslash. Wine's SetupAPI reports
// the interface as "\\?\X", which is opened exactly as written and so reaches only the first.
// This backend hands the library "\\.\X " instead and passes everything else, unchanged, to the
// Win32Driver beneath. A real Windows needs none of this.
#pragma once

#include <string>

#include "Velk/platform/Win32Driver.h"

namespace velk::test {

class WinePathDriver final : public platform::Driver {
public:
    const char* name() const override { return real_.name(); }

    platform::InterfaceSet openInterfaceSet(const platform::Guid& interfaceClass) override {
        return real_.openInterfaceSet(interfaceClass);
    }
    platform::InterfaceLookup interfacePath(platform::InterfaceSet set,
                                            const platform::Guid& interfaceClass,
                                            std::uint32_t index, std::string& path) override;
    void closeInterfaceSet(platform::InterfaceSet set) override { real_.closeInterfaceSet(set); }

    platform::DriverHandle open(const char* path) override { return real_.open(path); }
    bool control(platform::DriverHandle handle, std::uint32_t code, const void* in,
                 std::uint32_t inSize, void* out, std::uint32_t outSize) override {
        return real_.control(handle, code, in, inSize, out, outSize);
    }
    bool read(platform::DriverHandle handle, void* buffer, std::uint32_t size,
              std::uint32_t* transferred) override {
        return real_.read(handle, buffer, size, transferred);
    }
    bool write(platform::DriverHandle handle, const void* buffer, std::uint32_t size) override {
        return real_.write(handle, buffer, size);
    }
    void close(platform::DriverHandle handle) override { real_.close(handle); }

    // The process's one instance, never destroyed (see platform::installDriverForTests).
    static WinePathDriver& instance();

private:
    platform::Win32Driver real_;
};

// "\\?\X" as "\\.\X "; any other path unchanged.
std::string winePath(const std::string& path);

}  // namespace velk::test
