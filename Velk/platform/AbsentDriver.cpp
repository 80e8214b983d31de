/*
 * Answers driver calls without touching a device: an interface set opens, its first lookup already
 * ends the enumeration, and open, control, read and write all fail.
 */
#include "Velk/platform/AbsentDriver.h"

namespace velk::platform {

namespace {

// Any non-null value: the set exists, it is only empty.
char emptySet;

}  // namespace

InterfaceSet AbsentDriver::openInterfaceSet(const Guid&) {
    return &emptySet;
}

InterfaceLookup AbsentDriver::interfacePath(InterfaceSet, const Guid&, std::uint32_t,
                                            std::string&) {
    return InterfaceLookup::NoMoreItems;
}

// The set is the address of a static, so there is nothing to free.
void AbsentDriver::closeInterfaceSet(InterfaceSet) {}

DriverHandle AbsentDriver::open(const char*) {
    return kInvalidHandle;
}

bool AbsentDriver::control(DriverHandle, std::uint32_t, const void*, std::uint32_t, void*,
                           std::uint32_t) {
    return false;
}

bool AbsentDriver::read(DriverHandle, void*, std::uint32_t, std::uint32_t* transferred) {
    // A failed read still reports 0 bytes, so the caller's count is never stale; null is accepted.
    if (transferred != nullptr) {
        *transferred = 0;
    }
    return false;
}

bool AbsentDriver::write(DriverHandle, const void*, std::uint32_t) {
    return false;
}

void AbsentDriver::close(DriverHandle) {}

}  // namespace velk::platform
