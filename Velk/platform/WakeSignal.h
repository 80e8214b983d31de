// Where a thread that waits for a state can be woken the moment another thread changes it, so
// that a bounded wait ends at the change instead of at the end of its poll.
#pragma once

#include <condition_variable>
#include <mutex>

namespace velk::platform {

class WakeSignal {
public:
    // Call after the change: a waiter that checked before it sees it now.
    void notify() {
        { std::lock_guard<std::mutex> guard(lock); }
        cv.notify_all();
    }

    std::mutex lock;
    std::condition_variable cv;
};

}  // namespace velk::platform
