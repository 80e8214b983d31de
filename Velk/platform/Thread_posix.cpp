// Worker threads on POSIX systems.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "Velk/platform/ThreadStart.h"

namespace velk::platform {
namespace {

void* threadMain(void* arg) {
    runThreadStart(static_cast<ThreadStart*>(arg));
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

}  // namespace

bool startSystemThread(ThreadStart* start, std::size_t stackBytes) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackBytes != 0) {
        pthread_attr_setstacksize(&attr, posixStackSize(stackBytes));
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

void enterSystemThread(const ThreadStart& start) {
    pthread_setname_np(pthread_self(), start.name.substr(0, 15).c_str());
    if (start.priority == ThreadPriority::Highest) {
        // Raising a thread above its peers needs a privilege; without it the worker simply
        // runs at normal priority.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
    }
}

}  // namespace velk::platform
