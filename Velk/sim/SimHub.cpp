/*
 * Keeps the process-wide table of boxes and open handles, under one mutex. Plugging adds a box,
 * enumeration lists the paths of plugged ones, and opening such a path, with or without a pipe
 * name, gives a handle. Later driver calls turn that handle back into its box, pipe and connection
 * through endpoint(), then work on the box after the hub's lock is released.
 */
#include "Velk/sim/SimHub.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Velk/sim/SimInterfaceClass.h"

namespace velk::sim {

namespace {

// The position is the pipe's value: open() casts the index to Pipe, so the order must match that
// enumeration.
constexpr std::array<std::string_view, 4> kPipeNames = {"QXDrv0", "QXDrv1", "QXDrv2", "QXDrv3"};

}  // namespace

SimHub& SimHub::instance() {
    // Never destroyed: worker threads of the library may still be blocked in a read on a box
    // while the process exits.
    static SimHub* const hub = new SimHub;
    return *hub;
}

void SimHub::reset() {
    std::lock_guard lock(mutex_);
    // Boxes are unplugged before they are dropped, since others may still hold a shared pointer to
    // one. Ids start again from 0, but nextHandle_ runs on, so a handle from before the reset
    // cannot name a new endpoint.
    for (const auto& box : boxes_) {
        box->unplug();
    }
    boxes_.clear();
    handles_.clear();
    enumeratingThreads_.clear();
}

int SimHub::plug(int device) {
    if (device < 0 || device >= kDeviceNumbers) {
        return -1;
    }
    std::lock_guard lock(mutex_);
    // The id is the box's index. Unplugged boxes stay in the list, so ids stay valid and are not
    // reused until reset().
    const int id = static_cast<int>(boxes_.size());
    boxes_.push_back(std::make_shared<SimBox>(id, device));
    return id;
}

std::shared_ptr<SimBox> SimHub::box(int id) const {
    std::lock_guard lock(mutex_);
    if (id < 0 || static_cast<std::size_t>(id) >= boxes_.size()) {
        return nullptr;
    }
    return boxes_[static_cast<std::size_t>(id)];
}

std::vector<std::string> SimHub::pluggedPaths(int device) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& box : boxes_) {
        if (box->device() == device && box->isPlugged()) {
            paths.push_back(box->interfacePath());
        }
    }
    return paths;
}

platform::DriverHandle SimHub::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const auto& box : boxes_) {
        const std::string& base = box->interfacePath();
        // The path must begin with the box's interface path; what follows it selects the pipe.
        if (path.compare(0, base.size(), base) != 0) {
            continue;
        }
        const std::string_view rest = std::string_view(path).substr(base.size());
        std::optional<Pipe> pipe;
        if (!rest.empty()) {
            for (std::size_t i = 0; i < kPipeNames.size(); ++i) {
                // The extra character is the backslash: a rest of "\QXDrv2" has 7 characters,
                // matches index 2 and opens that pipe. An empty rest leaves pipe unset, which
                // means the interface itself.
                if (rest.size() == kPipeNames[i].size() + 1 && rest[0] == '\\' &&
                    rest.substr(1) == kPipeNames[i]) {
                    pipe = static_cast<Pipe>(i);
                }
            }
            if (!pipe) {
                // An unknown rest does not end the search, as a later box's path may begin with
                // this one's.
                continue;
            }
        }
        const std::optional<std::uint64_t> connection = box->open(pipe);
        // Once a path matches, the box's refusal is final and no further box is tried.
        if (!connection) {
            return platform::kInvalidHandle;
        }
        const platform::DriverHandle handle = nextHandle_++;
        // The connection is stored with the handle so that the box can tell which connection a
        // later call belongs to.
        handles_.emplace(handle, SimEndpoint{box, pipe, *connection});
        return handle;
    }
    return platform::kInvalidHandle;
}

std::optional<SimEndpoint> SimHub::endpoint(platform::DriverHandle handle) const {
    std::lock_guard lock(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        return std::nullopt;
    }
    // A copy is returned, so another thread closing the handle does not pull the entry from under
    // the caller.
    return found->second;
}

void SimHub::close(platform::DriverHandle handle) {
    std::lock_guard lock(mutex_);
    // Closing an unknown or already closed handle does nothing.
    handles_.erase(handle);
}

int SimHub::openHandles(int id) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& [handle, endpoint] : handles_) {
        count += endpoint.box->id() == id ? 1 : 0;
    }
    return count;
}

void SimHub::noteEnumeration(const std::string& threadName) {
    std::lock_guard lock(mutex_);
    // The set keeps a thread's name once, however often it enumerates.
    enumeratingThreads_.insert(threadName);
}

std::set<std::string> SimHub::enumeratingThreads() const {
    std::lock_guard lock(mutex_);
    return enumeratingThreads_;
}

std::vector<platform::DriverHandle> SimHub::pipeHandles(int id, Pipe pipe) const {
    std::lock_guard lock(mutex_);
    std::vector<platform::DriverHandle> found;
    for (const auto& [handle, endpoint] : handles_) {
        // Handles on the interface itself have no pipe, so they never match here, though
        // openHandles() counts them.
        if (endpoint.box->id() == id && endpoint.pipe == pipe) {
            found.push_back(handle);
        }
    }
    // Handles are numbered in the order they were opened.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace velk::sim
