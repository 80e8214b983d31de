// Chooses the driver backend once per process.
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "Velk/platform/AbsentDriver.h"
#include "Velk/platform/Driver.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimDriver.h"
#ifdef _WIN32
#include "Velk/platform/Win32Driver.h"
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

// An application started with the simulated driver finds boxes without any call of its own:
// one per device number listed in QX_SIM_BOXES ("0" when unset).
void publishBoxesFromEnvironment() {
    const char* listed = std::getenv("QX_SIM_BOXES");
    std::string_view rest = listed != nullptr ? listed : "0";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        int device = -1;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), device);
        if (error == std::errc{} && end == item.data() + item.size()) {
            sim::SimBus::instance().plug(device);
        }
    }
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
    if (choice == backend<sim::SimDriver>()) {
        publishBoxesFromEnvironment();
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

}  // namespace velk::platform
