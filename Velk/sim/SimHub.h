// Where the simulated boxes are plugged in and which handles the host holds on them: the state
// that the control side (SimBus) and the driver side (SimDriver) share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Velk/platform/Driver.h"
#include "Velk/sim/SimBox.h"

namespace velk::sim {

// What an open handle leads to: the interface when pipe is empty, else one of its pipes.
struct SimEndpoint {
    std::shared_ptr<SimBox> box;
    std::optional<Pipe> pipe;
    std::uint64_t connection;
};

class SimHub {
public:
    static SimHub& instance();

    // Unplugs and forgets every box and every handle; box ids start again at 0.
    void reset();

    // -1 for a device number the driver has no interface class for.
    int plug(int device);
    std::shared_ptr<SimBox> box(int id) const;
    // The interface paths of the boxes now plugged under device, in publication order.
    std::vector<std::string> pluggedPaths(int device) const;

    platform::DriverHandle open(const std::string& path);
    std::optional<SimEndpoint> endpoint(platform::DriverHandle handle) const;
    void close(platform::DriverHandle handle);
    int openHandles(int id) const;
    // Which threads of the library have enumerated the interfaces, by thread name.
    void noteEnumeration(const std::string& threadName);
    std::set<std::string> enumeratingThreads() const;

    // The handles open on one pipe of a box, oldest first.
    std::vector<platform::DriverHandle> pipeHandles(int id, Pipe pipe) const;

private:
    SimHub() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimBox>> boxes_;  // index = box id
    std::unordered_map<platform::DriverHandle, SimEndpoint> handles_;
    std::set<std::string> enumeratingThreads_;
    // Never reused, not even across reset, so that a stale handle can never reach a new box.
    platform::DriverHandle nextHandle_ = 0x100;
};

}  // namespace velk::sim
