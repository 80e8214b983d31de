#include "Velk/platform/Win32Driver.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstring>
#include <memory>
#include <new>

namespace velk::platform {

namespace {

GUID toGuid(const Guid& g) {
    GUID result{};
    result.Data1 = g.data1;
    result.Data2 = g.data2;
    result.Data3 = g.data3;
    std::memcpy(result.Data4, g.data4, sizeof result.Data4);
    return result;
}

HANDLE toHandle(DriverHandle handle) {
    return handle == kInvalidHandle ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

DriverHandle fromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<DriverHandle>(handle);
}

}  // namespace

InterfaceSet Win32Driver::openInterfaceSet(const Guid& interfaceClass) {
    const GUID guid = toGuid(interfaceClass);
    const HDEVINFO set =
        SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    return set == INVALID_HANDLE_VALUE ? nullptr : set;
}

InterfaceLookup Win32Driver::interfacePath(InterfaceSet set, const Guid& interfaceClass,
                                           std::uint32_t index, std::string& path) {
    if (set == nullptr) {
        return InterfaceLookup::NoMoreItems;
    }
    const GUID guid = toGuid(interfaceClass);
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &entry)) {
        return GetLastError() == ERROR_NO_MORE_ITEMS ? InterfaceLookup::NoMoreItems
                                                     : InterfaceLookup::Skip;
    }

    // The first call only reports the size the detail record needs, and fails while doing so.
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &entry, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        return InterfaceLookup::Skip;
    }
    const std::unique_ptr<unsigned char[]> storage(new unsigned char[required]);
    auto* detail = new (storage.get()) SP_DEVICE_INTERFACE_DETAIL_DATA_A{};
    // SetupAPI checks cbSize against the fixed part of the record as this architecture lays it
    // out, not against the buffer: the 32-bit headers pack it to one byte, so it is a DWORD and
    // one CHAR (5); the 64-bit ones align it to 8. A fixed 5 is refused on 64-bit.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &entry, detail, required, nullptr, nullptr)) {
        return InterfaceLookup::Skip;
    }
    path = detail->DevicePath;
    return InterfaceLookup::Found;
}

void Win32Driver::closeInterfaceSet(InterfaceSet set) {
    if (set != nullptr) {
        SetupDiDestroyDeviceInfoList(set);
    }
}

DriverHandle Win32Driver::open(const char* path) {
    return fromHandle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
}

bool Win32Driver::control(DriverHandle handle, std::uint32_t code, const void* in,
                          std::uint32_t inSize, void* out, std::uint32_t outSize) {
    DWORD returned = 0;
    // The input is only read; the call's signature is not const-correct.
    return DeviceIoControl(toHandle(handle), code, const_cast<void*>(in), inSize, out, outSize,
                           &returned, nullptr) != FALSE;
}

bool Win32Driver::read(DriverHandle handle, void* buffer, std::uint32_t size,
                       std::uint32_t* transferred) {
    DWORD count = 0;
    const bool done = ReadFile(toHandle(handle), buffer, size, &count, nullptr) != FALSE;
    if (transferred != nullptr) {
        *transferred = count;
    }
    return done;
}

bool Win32Driver::write(DriverHandle handle, const void* buffer, std::uint32_t size) {
    DWORD count = 0;
    return WriteFile(toHandle(handle), buffer, size, &count, nullptr) != FALSE;
}

void Win32Driver::close(DriverHandle handle) {
    if (handle != kInvalidHandle) {
        CloseHandle(toHandle(handle));
    }
}

}  // namespace velk::platform
