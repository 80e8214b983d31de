// Worker threads on Windows.
#include <windows.h>

#include "Velk/platform/ThreadStart.h"

namespace velk::platform {
namespace {

// Workers of a device the application left open keep running after FreeLibrary: once a worker
// has started, the module stays loaded for the rest of the process.
void pinModule() {
    static const bool pinned = [] {
        HMODULE self = nullptr;
        return GetModuleHandleExW(
                   GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                   reinterpret_cast<LPCWSTR>(&pinModule), &self) != FALSE;
    }();
    (void)pinned;
}

DWORD WINAPI threadMain(LPVOID arg) {
    runThreadStart(static_cast<ThreadStart*>(arg));
    return 0;
}

}  // namespace

bool startSystemThread(ThreadStart* start, std::size_t stackBytes) {
    pinModule();
    // Created suspended, so that the worker runs its first instruction at its own priority.
    HANDLE thread = CreateThread(nullptr, stackBytes, threadMain, start, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        return false;
    }
    if (start->priority == ThreadPriority::Highest) {
        SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    }
    ResumeThread(thread);
    CloseHandle(thread);
    return true;
}

// The name is the library's own (currentThreadName) and the priority was set before the thread
// ran.
void enterSystemThread(const ThreadStart&) {}

}  // namespace velk::platform
