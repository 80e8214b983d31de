// Notices on Windows: a message box.
#include "Velk/platform/Notice.h"

#include <windows.h>

#include "Velk/platform/Text.h"

namespace velk::platform {
namespace {

// The program's file name without its folder and extension.
std::wstring applicationName() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return name.substr(0, name.find_last_of(L'.'));
}

}  // namespace

void showSystemNotice(const std::string& cp936Text) {
    // Converted here rather than shown with the ANSI call, so that the text reads right
    // whatever the system's code page is. Shown as applications show their warnings: the
    // application's name as the caption, the warning icon, on top of every window.
    const std::wstring text = cp936ToUtf16(cp936Text);
    MessageBoxW(nullptr, text.c_str(), applicationName().c_str(),
                MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

}  // namespace velk::platform
