/*
 * Installs a root-enumerated test device and its kernel service when the service's registry key is
 * missing, then opens the driver's control device and sends plug and unplug requests through that
 * one handle. The constructor runs copy, install and open in that order; a failure at any of them
 * leaves control_ null with the reason in error_, and plug and unplug then return false without
 * reaching the driver. waitForInterfaces works apart from the class: it polls the library's own
 * enumeration until the number of interfaces matches.
 */
#include "BoxDriver.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <newdev.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "Velk/platform/WinePathDriver.h"
#include "driver/qxbox_ioctl.h"

namespace velk::test {

namespace {

constexpr const char* kHardwareId = "ROOT\\QXBOX";

// A kernel-mode service that starts on demand: a PnP device loads it. The binary is copied into
// system32\drivers beforehand, so the INF copies nothing.
constexpr const char kInf[] =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "Class=System\r\n"
    "ClassGuid={4D36E97D-E325-11CE-BFC1-08002BE10318}\r\n"
    "Provider=Velk tests\r\n"
    "DriverVer=01/01/2026,1.0\r\n"
    "[Manufacturer]\r\n"
    "Velk tests=Models,NTamd64\r\n"
    "[Models.NTamd64]\r\n"
    "\"Test box bus\"=Install,ROOT\\QXBOX\r\n"
    "[Install.NTamd64]\r\n"
    "[Install.NTamd64.Services]\r\n"
    "AddService=qxbox,2,Service\r\n"
    "[Service]\r\n"
    "ServiceType=1\r\n"
    "StartType=3\r\n"
    "ErrorControl=1\r\n"
    "ServiceBinary=%12%\\qxbox.sys\r\n";

// Reads the thread's last error itself, so it has to run right after the failing call, before
// another API call can overwrite the code.
std::string lastError(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed: error %lu", what, GetLastError());
    return text;
}

// Only the key's existence counts. Any failure to open it, not just a missing key, reads as
// unregistered and sends the constructor down the install path.
bool serviceRegistered() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\qxbox", 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

}  // namespace

std::string besideThisProgram(const char* file) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string result(path, length);
    // Keeps the folder with its trailing backslash: "C:\t\a.exe" becomes "C:\t\". Without a
    // backslash, npos + 1 wraps to 0 and the result is the bare file name.
    result.resize(result.find_last_of('\\') + 1);
    return result + file;
}

BoxDriver& BoxDriver::instance() {
    // Never deleted, so the control handle stays open until the process ends. The constructor runs
    // once per process, so a failed setup is not tried again.
    static BoxDriver* const driver = new BoxDriver;
    return *driver;
}

BoxDriver::BoxDriver() {
    // Once installed, the driver is loaded at each start of wine, from a file this program
    // cannot replace (run-driver-tests does, before wine starts).
    if (!serviceRegistered()) {
        char system[MAX_PATH];
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string installed = std::string(system) + "\\drivers\\qxbox.sys";
        // FALSE lets the copy replace a qxbox.sys already there.
        if (!CopyFileA(besideThisProgram("qxbox.sys").c_str(), installed.c_str(), FALSE)) {
            error_ = lastError("copying qxbox.sys");
            return;
        }
        if (!install()) {
            return;
        }
    }
    // Wine starts the driver shortly after its first program.
    if (!openControl(30000)) {
        error_ = lastError("opening the driver's control device");
    }
}

// Writes the INF to the temp folder, registers a device node by hand and then binds the driver to
// it. The node has to come first, because UpdateDriverForPlugAndPlayDevices looks for existing
// devices with the given hardware ID.
bool BoxDriver::install() {
    char inf[MAX_PATH];
    GetTempPathA(MAX_PATH, inf);
    std::strcat(inf, "qxbox.inf");
    if (FILE* file = std::fopen(inf, "wb")) {
        // The size leaves out the literal's terminating null, and binary mode keeps the \r\n pairs
        // as written.
        std::fwrite(kInf, 1, sizeof kInf - 1, file);
        std::fclose(file);
    } else {
        error_ = "cannot write qxbox.inf";
        return false;
    }
    // The same class GUID as ClassGuid in kInf; change both together.
    GUID systemClass{0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    const HDEVINFO set = SetupDiCreateDeviceInfoList(&systemClass, nullptr);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The hardware ID property is a list of strings ended by an extra null. The written \0 and the
    // literal's own null supply both, and sizeof counts them: 10 characters + 2 = 12 bytes.
    static const char hardwareIds[] = "ROOT\\QXBOX\0";
    // The chain stops at the first failing call, so the error code read below belongs to that
    // call.
    bool done = set != INVALID_HANDLE_VALUE &&
                SetupDiCreateDeviceInfoA(set, "ROOT\\QXBOX\\0000", &systemClass, nullptr, nullptr,
                                         0, &device) &&
                SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE*>(hardwareIds),
                                                  sizeof hardwareIds) &&
                SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device);
    if (!done) {
        error_ = lastError("registering the device");
    } else {
        BOOL reboot = FALSE;
        done = UpdateDriverForPlugAndPlayDevicesA(nullptr, kHardwareId, inf, INSTALLFLAG_FORCE,
                                                  &reboot) != FALSE;
        if (!done) {
            error_ = lastError("installing the driver");
        }
    }
    // Runs on success and failure alike, after the error text has been built, so the cleanup
    // cannot change the reported code. It frees the in-memory list, not the registered device.
    if (set != INVALID_HANDLE_VALUE) {
        SetupDiDestroyDeviceInfoList(set);
    }
    return done;
}

// Tries before it looks at the clock, so even a timeout of 0 makes one attempt.
bool BoxDriver::openControl(unsigned realTimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        const HANDLE handle = CreateFileA(QXBOX_HOST_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            control_ = handle;
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool BoxDriver::plug(unsigned slot, const platform::Guid& interfaceClass) {
    QXBoxPlug request{};
    request.box = slot;
    // Copies as many bytes as the request's field holds, so platform::Guid must share its size and
    // layout.
    std::memcpy(&request.interfaceClass, &interfaceClass, sizeof request.interfaceClass);
    DWORD returned = 0;
    return control_ != nullptr && DeviceIoControl(control_, IOCTL_QXBOX_PLUG, &request,
                                                  sizeof request, nullptr, 0, &returned, nullptr);
}

bool BoxDriver::unplug(unsigned slot) {
    QXBoxPlug request{};
    // Only the slot is filled in; the interface class stays zero.
    request.box = slot;
    DWORD returned = 0;
    return control_ != nullptr && DeviceIoControl(control_, IOCTL_QXBOX_UNPLUG, &request,
                                                  sizeof request, nullptr, 0, &returned, nullptr);
}

// Succeeds on exactly count interfaces, not on at least count. A count of 0 therefore waits until
// the last one is gone, and firstPath is then left untouched, as it is on a timeout.
bool waitForInterfaces(const platform::Guid& interfaceClass, std::size_t count,
                       unsigned realTimeoutMs, std::string* firstPath) {
    platform::WinePathDriver& backend = platform::WinePathDriver::instance();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        // Each round starts with an empty list and a new set, so an interface that has gone since
        // the last round is not counted again.
        std::vector<std::string> paths;
        const platform::InterfaceSet set = backend.openInterfaceSet(interfaceClass);
        for (std::uint32_t i = 0;; ++i) {
            std::string path;
            const platform::InterfaceLookup found =
                backend.interfacePath(set, interfaceClass, i, path);
            if (found == platform::InterfaceLookup::NoMoreItems) {
                break;
            }
            // A result other than Found or NoMoreItems skips just this index, and the enumeration
            // goes on with the next.
            if (found == platform::InterfaceLookup::Found) {
                paths.push_back(path);
            }
        }
        backend.closeInterfaceSet(set);
        if (paths.size() == count) {
            if (firstPath != nullptr && !paths.empty()) {
                *firstPath = paths.front();
            }
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace velk::test
