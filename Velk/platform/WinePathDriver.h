// The Windows backend for the test driver under wine 8 (QX_DRIVER=win32-wine): the real
// Win32Driver, with the path of every interface it enumerates handed on in a form that wine
// opens as Windows would. Nothing else uses it; a real Windows needs none of this.
//
// On Windows the box's driver serves "<interface path>" and "<interface path>\QXDrv0" from one
// device, the second as a name below it. Wine 8 never hands a driver the rest of a name below
// its device, so the test driver (tests/windows/driver/qxbox.c) publishes the interface and its
// pipes' folder as two objects, linked as "X" and "X " (a space at the end). One DOS path
// reaches both: "\\.\X " names the interface, as wine drops the space at the end of a path's
// last component, and "\\.\X \QXDrv0" a pipe, as the space stays before a backslash. Wine's
// SetupAPI reports the interface as "\\?\X", which is opened exactly as written and so reaches
// only the first. This backend hands the library "\\.\X " instead and passes everything else,
// unchanged, to the Win32Driver beneath.
#pragma once

#include <string>

#include "Velk/platform/Win32Driver.h"

namespace velk::platform {

class WinePathDriver final : public Driver {
public:
    const char* name() const override { return "win32-wine"; }

    InterfaceSet openInterfaceSet(const Guid& interfaceClass) override {
        return real_.openInterfaceSet(interfaceClass);
    }
    InterfaceLookup interfacePath(InterfaceSet set, const Guid& interfaceClass, std::uint32_t index,
                                  std::string& path) override;
    void closeInterfaceSet(InterfaceSet set) override { real_.closeInterfaceSet(set); }

    DriverHandle open(const char* path) override { return real_.open(path); }
    bool control(DriverHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                 void* out, std::uint32_t outSize) override {
        return real_.control(handle, code, in, inSize, out, outSize);
    }
    bool read(DriverHandle handle, void* buffer, std::uint32_t size,
              std::uint32_t* transferred) override {
        return real_.read(handle, buffer, size, transferred);
    }
    bool write(DriverHandle handle, const void* buffer, std::uint32_t size) override {
        return real_.write(handle, buffer, size);
    }
    void close(DriverHandle handle) override { real_.close(handle); }

    // The process's one instance, never destroyed: a worker may still be inside it while the
    // process ends.
    static WinePathDriver& instance();

private:
    Win32Driver real_;
};

// "\\?\X" as "\\.\X "; any other path unchanged.
std::string winePath(const std::string& path);

}  // namespace velk::platform
