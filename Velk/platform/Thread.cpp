// What the worker threads do alike on every system: the count of live threads and the names.
// The system's calls are in Thread_win32.cpp and Thread_posix.cpp.
#include "Velk/platform/Thread.h"

#include <atomic>
#include <memory>

#include "Velk/platform/ThreadStart.h"

namespace velk::platform {
namespace {

std::atomic<int> g_live{0};
thread_local const char* t_name = "";

}  // namespace

// A thread counts as live until what it was started with is freed, so that a process that
// waits for no live thread also finds none of the threads' memory still in use.
void runThreadStart(ThreadStart* raw) {
    std::unique_ptr<ThreadStart> start(raw);
    t_name = start->name.c_str();
    enterSystemThread(*start);
    start->body();
    t_name = "";
    start.reset();
    g_live.fetch_sub(1);
}

bool startThread(const char* name, ThreadPriority priority, std::size_t stackBytes,
                 std::function<void()> body) {
    auto* start = new ThreadStart{name, priority, std::move(body)};
    g_live.fetch_add(1);
    if (!startSystemThread(start, stackBytes)) {
        g_live.fetch_sub(1);
        delete start;
        return false;
    }
    return true;
}

int liveThreads() {
    return g_live.load();
}

const char* currentThreadName() {
    return t_name;
}

}  // namespace velk::platform
