// The hand-over between the portable part of the worker threads (Thread.cpp) and the system's
// part (Thread_win32.cpp, Thread_posix.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Velk/platform/Thread.h"

namespace velk::platform {

// What a new thread is started with; it frees it itself once its body has returned.
struct ThreadStart {
    std::string name;
    ThreadPriority priority;
    std::function<void()> body;
};

// The system's part. Starts a detached thread that calls runThreadStart(start); false when none
// could start (start is then still the caller's).
bool startSystemThread(ThreadStart* start, std::size_t stackBytes);
// The system's part, run first on the new thread: what the system sets from inside the thread.
void enterSystemThread(const ThreadStart& start);

// The portable part: the whole life of the new thread.
void runThreadStart(ThreadStart* start);

}  // namespace velk::platform
