// Which driver backend this process uses. The device code reaches the driver only through
// platform::driver(); the choice among the backends, the simulated box's among them, is made
// here, above both the platform and the simulated box, so that neither names the other.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "Velk/platform/AbsentDriver.h"
#include "Velk/platform/Driver.h"
#include "Velk/sim/SimDriver.h"
#include "Velk/sim/SimSettings.h"
#ifdef _WIN32
#include "Velk/platform/Win32Driver.h"
#include "Velk/platform/WinePathDriver.h"
#endif

namespace velk::platform {

namespace {

// Backends are never destroyed: a worker thread may still be inside one while the process
// ends, and a test that forgets the choice must not pull a backend from under such a thread.
template <typename Backend>
Driver* backend() {
    static Driver* const instance = new Backend;
    return instance;
}

Driver* backendNamed(std::string_view name) {
    if (name == "sim") {
        return backend<sim::SimDriver>();
    }
    if (name == "absent") {
        return backend<AbsentDriver>();
    }
#ifdef _WIN32
    if (name == "win32") {
        return backend<Win32Driver>();
    }
    // Only for the test driver under wine (tests/windows/driver): never chosen by default.
    if (name == "win32-wine") {
        return &WinePathDriver::instance();
    }
#endif
    return nullptr;
}

Driver* platformDefault() {
#ifdef _WIN32
    return backend<Win32Driver>();
#else
    return backend<AbsentDriver>();
#endif
}

std::mutex choiceMutex;
std::atomic<Driver*> chosen{nullptr};

}  // namespace

Driver& driver() {
    if (Driver* const current = chosen.load(std::memory_order_acquire)) {
        return *current;
    }
    std::lock_guard lock(choiceMutex);
    if (Driver* const current = chosen.load(std::memory_order_acquire)) {
        return *current;
    }
    const char* requested = std::getenv("QX_DRIVER");
    Driver* choice = requested != nullptr ? backendNamed(requested) : nullptr;
    if (choice == nullptr) {
        choice = platformDefault();
    }
    // An application started with the simulated driver finds its boxes without a call of its
    // own; a backend chosen by selectDriver publishes none.
    if (choice == backend<sim::SimDriver>()) {
        sim::plugBoxesFromEnvironment();
    }
    chosen.store(choice, std::memory_order_release);
    return *choice;
}

bool selectDriver(const char* name) {
    Driver* const wanted = name != nullptr ? backendNamed(name) : nullptr;
    if (wanted == nullptr) {
        return false;
    }
    std::lock_guard lock(choiceMutex);
    if (Driver* const current = chosen.load(std::memory_order_acquire)) {
        return current == wanted;
    }
    chosen.store(wanted, std::memory_order_release);
    return true;
}

void resetDriverChoiceForTests() {
    std::lock_guard lock(choiceMutex);
    chosen.store(nullptr, std::memory_order_release);
}

void installDriverForTests(Driver& backend) {
    std::lock_guard lock(choiceMutex);
    chosen.store(&backend, std::memory_order_release);
}

}  // namespace velk::platform
