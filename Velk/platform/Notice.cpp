#include "Velk/platform/Notice.h"

#include <cstdio>
#include <mutex>

#include "Velk/platform/Text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velk::platform {
namespace {

std::mutex g_lock;
NoticeHandler g_handler = nullptr;
void* g_context = nullptr;

#if defined(_WIN32)
// The program's file name without its folder and extension.
std::wstring applicationName() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return name.substr(0, name.find_last_of(L'.'));
}
#endif

}  // namespace

void setNoticeHandler(NoticeHandler handler, void* context) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_handler = handler;
    g_context = context;
}

void showNotice(const std::string& cp936Text) {
    NoticeHandler handler;
    void* context;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        handler = g_handler;
        context = g_context;
    }
    if (handler != nullptr) {
        handler(cp936ToUtf8(cp936Text).c_str(), context);
        return;
    }
#if defined(_WIN32)
    // Converted here rather than shown with the ANSI call, so that the text reads right
    // whatever the system's code page is. Shown as applications show their warnings: the
    // application's name as the caption, the warning icon, on top of every window.
    const std::wstring text = cp936ToUtf16(cp936Text);
    MessageBoxW(nullptr, text.c_str(), applicationName().c_str(),
                MB_OK | MB_ICONWARNING | MB_TOPMOST);
#else
    std::fprintf(stderr, "%s\n", cp936ToUtf8(cp936Text).c_str());
#endif
}

}  // namespace velk::platform
