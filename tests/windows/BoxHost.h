// The box host: the simulated boxes of SimBus behind the test driver. Its workers take the
// requests the driver forwards from the pipes' files and answer them through the simulated
// driver, in this process, so that a test drives the box with SimBus as it always does.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Velk/platform/Driver.h"

namespace velk::test {

class BoxHost {
public:
    // Every worker answers one request at a time and blocks as long as the box does (a read
    // until the box sends): this many requests can wait on the boxes at once.
    static constexpr int kWorkers = 8;

    BoxHost();
    ~BoxHost();  // cancels the workers' waits and joins them
    bool running() const { return !workers_.empty(); }

    // Plugs a box of SimBus under the device number and publishes it on that number's interface
    // class (one box per number); returns the box's id, or nullopt.
    std::optional<int> plug(int device);
    // The interface goes and the box with it: its reads fail.
    bool unplug(int device);
    // The box comes back under its device number, as SimBus::replug.
    bool replug(int box);

private:
    void serve(void* control);
    platform::DriverHandle handleFor(unsigned long long file, unsigned long device,
                                     unsigned long pipe);

    std::mutex mutex_;
    std::map<int, int> boxOfDevice_;
    std::map<int, int> deviceOfBox_;  // every box plugged, so that none outlives the host plugged
    std::map<unsigned long long, platform::DriverHandle> files_;
    std::vector<void*> controls_;
    std::vector<std::thread> workers_;
    std::atomic<int> finished_{0};
};

}  // namespace velk::test
