/*
 * Rewrites interface paths as Win32Driver enumerates them, and only when one was found; after any
 * other result the path stays as the real driver left it.
 */
#include "Velk/platform/WinePathDriver.h"

namespace velk::platform {

std::string winePath(const std::string& path) {
    constexpr char kVerbatim[] = "\\\\?\\";
    // The array's size counts its terminating zero, so 4 characters are compared. A shorter path
    // never matches, which keeps the substr below within range.
    if (path.compare(0, sizeof kVerbatim - 1, kVerbatim) != 0) {
        return path;
    }
    return "\\\\.\\" + path.substr(sizeof kVerbatim - 1) + " ";
}

InterfaceLookup WinePathDriver::interfacePath(InterfaceSet set, const Guid& interfaceClass,
                                              std::uint32_t index, std::string& path) {
    const InterfaceLookup found = real_.interfacePath(set, interfaceClass, index, path);
    if (found == InterfaceLookup::Found) {
        path = winePath(path);
    }
    return found;
}

WinePathDriver& WinePathDriver::instance() {
    static WinePathDriver* const backend = new WinePathDriver;
    return *backend;
}

}  // namespace velk::platform
