#include "Velk/platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#endif

namespace velk::platform {
namespace {

std::atomic<int> g_live{0};
thread_local const char* t_name = "";

struct Start {
    std::string name;
    ThreadPriority priority;
    std::function<void()> body;
};

// A thread counts as live until what it was started with is freed, so that a process that
// waits for no live thread also finds none of the threads' memory still in use.
void runStart(Start* raw) {
    std::unique_ptr<Start> start(raw);
    t_name = start->name.c_str();
#if !defined(_WIN32)
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    if (start->priority == ThreadPriority::Highest) {
        // Raising a thread above its peers needs a privilege; without it the worker simply
        // runs at normal priority.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
    }
#endif
    start->body();
    t_name = "";
    start.reset();
    g_live.fetch_sub(1);
}

#if defined(_WIN32)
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
    runStart(static_cast<Start*>(arg));
    return 0;
}
#else
void* threadMain(void* arg) {
    runStart(static_cast<Start*>(arg));
    return nullptr;
}

std::size_t posixStackSize(std::size_t requested) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Instrumented code needs far deeper stacks than the small worker stacks were sized for.
    const std::size_t kFloor = 1 << 20;
#else
    const std::size_t kFloor = static_cast<std::size_t>(PTHREAD_STACK_MIN);
#endif
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    const std::size_t size = std::max(requested, kFloor);
    return (size + pageSize - 1) / pageSize * pageSize;
}
#endif

}  // namespace

bool startThread(const char* name, ThreadPriority priority, std::size_t stackBytes,
                 std::function<void()> body) {
    auto* start = new Start{name, priority, std::move(body)};
    g_live.fetch_add(1);
#if defined(_WIN32)
    pinModule();
    // Created suspended, so that the worker runs its first instruction at its own priority.
    HANDLE thread = CreateThread(nullptr, stackBytes, threadMain, start, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        g_live.fetch_sub(1);
        delete start;
        return false;
    }
    if (priority == ThreadPriority::Highest) {
        SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    }
    ResumeThread(thread);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackBytes != 0) {
        pthread_attr_setstacksize(&attr, posixStackSize(stackBytes));
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        g_live.fetch_sub(1);
        delete start;
        return false;
    }
    return true;
#endif
}

int liveThreads() {
    return g_live.load();
}

const char* currentThreadName() {
    return t_name;
}

}  // namespace velk::platform
