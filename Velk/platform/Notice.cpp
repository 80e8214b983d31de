// What every system does alike with a notice: an application's handler goes first. The system's
// own way of showing one is in Notice_win32.cpp and Notice_posix.cpp.
#include "Velk/platform/Notice.h"

#include <mutex>

#include "Velk/platform/Text.h"

namespace velk::platform {
namespace {

std::mutex g_lock;
NoticeHandler g_handler = nullptr;
void* g_context = nullptr;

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
    showSystemNotice(cp936Text);
}

}  // namespace velk::platform
