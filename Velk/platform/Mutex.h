// A mutex that clang's thread-safety analysis knows as a lock (the standard library's does not
// say so to it), and the guard that holds it for a scope.
#pragma once

#include <mutex>

#include "Velk/platform/ThreadSafety.h"

namespace velk::platform {

class VELK_CAPABILITY("mutex") Mutex {
public:
    void lock() VELK_ACQUIRE() { mutex_.lock(); }
    void unlock() VELK_RELEASE() { mutex_.unlock(); }
    bool try_lock() VELK_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

class VELK_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) VELK_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    // Takes over a lock the caller already holds (a try_lock that succeeded).
    MutexLock(Mutex& mutex, std::adopt_lock_t) VELK_REQUIRES(mutex) : mutex_(mutex) {}
    ~MutexLock() VELK_RELEASE() { mutex_.unlock(); }

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace velk::platform
