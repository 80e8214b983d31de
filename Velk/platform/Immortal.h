// Library-wide objects that worker threads may still use while the process exits or the library
// is unloaded: built when the library loads, never destroyed. A destructor run at exit would
// race the workers an application left running (a device it never closed), or wait for them.
#pragma once

#include <new>
#include <utility>

namespace velk::platform {

template <typename T>
class Immortal {
public:
    template <typename... Args>
    explicit Immortal(Args&&... args) {
        new (&storage_) T(std::forward<Args>(args)...);
    }
    ~Immortal() = default;
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(&storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace velk::platform
