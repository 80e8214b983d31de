// What every system does alike with a notice: an application's handler goes first. The system's
// own way of showing one is in Notice_win32.cpp and Notice_posix.cpp.
#include "Velk/platform/Notice.h"

#include "Velk/platform/Mutex.h"
#include "Velk/platform/Text.h"

namespace velk::platform {
namespace {

Mutex g_lock;
NoticeHandler g_handler VELK_GUARDED_BY(g_lock) = nullptr;
void* g_context VELK_GUARDED_BY(g_lock) = nullptr;

}  // namespace

void setNoticeHandler(NoticeHandler handler, void* context) {
    MutexLock guard(g_lock);
    g_handler = handler;
    g_context = context;
}

void showNotice(const std::string& cp936Text) {
    NoticeHandler handler;
    void* context;
    {
        MutexLock guard(g_lock);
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
