// The child of the process-exit test through the library: opens device 0 with Velk.dll, as an
// application does, through the Windows backend and the test driver ("win32-wine"), signals
// once the device is connected, and when told to end returns from main with the device still
// open, its reader blocked in ReadFile. The handle is never deleted (its destructor would close
// the device).
//
//   device_holder CONNECTED-EVENT END-EVENT
//   exit status: 0 ended as told, 2 wrong arguments, 3 an event is missing, 4 never connected,
//                5 never told to end, 6 the backend refused
#include <windows.h>

#include <cstdio>

#include "Velk/Velk.h"

namespace {

// Only keeps a broken run from holding the parent: the parent waits far less.
constexpr DWORD kBoundMs = 60000;

// Kept reachable, as an application keeps the handle it never deletes.
CHusb_IO* g_device = nullptr;

bool waitUntilConnected() {
    const ULONGLONG until = GetTickCount64() + kBoundMs;
    while (g_device->IfConnectUSB() != 0) {
        if (GetTickCount64() > until) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: device_holder CONNECTED-EVENT END-EVENT\n");
        return 2;
    }
    const HANDLE connected = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    const HANDLE end = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (connected == nullptr || end == nullptr) {
        return 3;
    }
    if (Velk_SelectDriver("win32-wine") != 1) {
        return 6;
    }
    g_device = new CHusb_IO(0);
    g_device->InitialUSB_IO();
    if (!waitUntilConnected()) {
        return 4;
    }
    SetEvent(connected);
    if (WaitForSingleObject(end, kBoundMs) != WAIT_OBJECT_0) {
        return 5;
    }
    return 0;  // exit and ExitProcess, with the device open and its workers running
}
