// Worker threads with a name, a priority and a stack size.
#pragma once

#include <cstddef>
#include <functional>

namespace velk::platform {

enum class ThreadPriority { Normal, Highest };

// Starts body on a new detached thread. stackBytes 0 means the platform default; a smaller
// request than the platform allows is raised to its minimum. False when no thread could start.
bool startThread(const char* name, ThreadPriority priority, std::size_t stackBytes,
                 std::function<void()> body);

// Threads started here that have not yet returned from their body.
int liveThreads();

// The name given to startThread, or "" on a thread the library did not start.
const char* currentThreadName();

}  // namespace velk::platform
