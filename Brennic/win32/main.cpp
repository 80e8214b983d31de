// Brennic.exe: the signal-test program as a Win32 dialog program on Velk.dll.
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "Brennic/core/VelkDevice.h"
#include "Brennic/win32/MainDialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    brennic::win32::MainDialog dialog(instance, [](int deviceNumber) {
        return std::make_unique<brennic::VelkDevice>(deviceNumber);
    });
    dialog.run();
    // The device stays open until the process ends: its handle is never deleted.
    return 0;
}
