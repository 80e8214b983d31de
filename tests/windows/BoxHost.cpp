/*
 * Answers the test driver's requests from simulated boxes. Each worker thread loops on one
 * blocking control call that hands in the previous answer and brings back the next request; the
 * request's file number leads to a simulated handle, opened on first use, on which the read, write
 * or control then runs. mutex_ guards the box and file maps but is not held during those three
 * operations, so a blocked read does not stop a box from being plugged or unplugged. The driver
 * must be ready before a host is built, or no workers start.
 */
#include "BoxHost.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "BoxDriver.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimDriver.h"
#include "Velk/sim/SimInterfaceClass.h"
#include "driver/qxbox_ioctl.h"

namespace velk::test {

namespace {

constexpr NTSTATUS kSuccess = 0;
constexpr NTSTATUS kNotConnected = static_cast<NTSTATUS>(0xC000009D);

sim::SimDriver& simulated() {
    // One simulated driver for all hosts in the process, never deleted.
    static sim::SimDriver* const backend = new sim::SimDriver;
    return *backend;
}

}  // namespace

BoxHost::BoxHost() {
    if (!BoxDriver::instance().ready()) {
        return;
    }
    // A handle each: a handle opened for synchronous I/O carries one request at a time.
    for (int i = 0; i < kWorkers; ++i) {
        const HANDLE control = CreateFileA(QXBOX_HOST_PATH, GENERIC_READ | GENERIC_WRITE, 0,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        if (control == INVALID_HANDLE_VALUE) {
            // The host carries on with the workers it has; only when the first open fails does
            // running() stay false.
            break;
        }
        controls_.push_back(control);
        workers_.emplace_back([this, control] { serve(control); });
    }
}

BoxHost::~BoxHost() {
    // The boxes go first, so that no worker stays blocked in one.
    std::vector<int> devices;
    {
        // The numbers are copied out first because unplug takes the same non-recursive mutex and
        // erases from this map; calling it from inside the loop would deadlock.
        std::lock_guard lock(mutex_);
        for (const auto& [device, box] : boxOfDevice_) {
            devices.push_back(device);
        }
    }
    for (const int device : devices) {
        unplug(device);
    }
    // Entries stay in deviceOfBox_ after an unplug, so this also reaches boxes that no longer hold
    // a device number.
    for (const auto& [box, device] : deviceOfBox_) {
        sim::SimBus::instance().unplug(box);
    }
    // A worker between two waits sees the cancellation at its next one, so cancel until all
    // have ended.
    while (finished_.load() < static_cast<int>(workers_.size())) {
        for (void* control : controls_) {
            // With a null second argument CancelIoEx cancels the handle's requests whichever
            // thread issued them, which is needed here because the workers did.
            CancelIoEx(control, nullptr);
        }
        std::this_thread::yield();
    }
    for (std::thread& worker : workers_) {
        worker.join();
    }
    // Closed only after the joins, since a worker uses its handle until it returns.
    for (void* control : controls_) {
        CloseHandle(control);
    }
    std::lock_guard lock(mutex_);
    // What remains are files for which no close request was handled; their simulated handles are
    // released here.
    for (const auto& [file, handle] : files_) {
        simulated().close(handle);
    }
}

std::optional<int> BoxHost::plug(int device) {
    if (device < 0 || device >= sim::kDeviceNumbers) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (boxOfDevice_.count(device) != 0) {
        return std::nullopt;
    }
    // The box exists before its interface is published, since a program may open the interface at
    // once. A worker serving that open waits in handleFor for the mutex held here, and so finds
    // the map entry. If the driver refuses, the box is taken out again.
    const int box = sim::SimBus::instance().plug(device);
    if (!BoxDriver::instance().plug(static_cast<unsigned>(device), sim::interfaceClassOf(device))) {
        sim::SimBus::instance().unplug(box);
        return std::nullopt;
    }
    boxOfDevice_[device] = box;
    deviceOfBox_[box] = device;
    return box;
}

// Needs a box this host plugged before and a free device number. Say plug(2) returned 5: after
// unplug(2), deviceOfBox_ still maps 5 to 2, so replug(5) works, unless another box has taken
// number 2 meanwhile.
bool BoxHost::replug(int box) {
    std::lock_guard lock(mutex_);
    const auto found = deviceOfBox_.find(box);
    if (found == deviceOfBox_.end() || boxOfDevice_.count(found->second) != 0) {
        return false;
    }
    const int device = found->second;
    sim::SimBus::instance().replug(box);
    if (!BoxDriver::instance().plug(static_cast<unsigned>(device), sim::interfaceClassOf(device))) {
        sim::SimBus::instance().unplug(box);
        return false;
    }
    boxOfDevice_[device] = box;
    return true;
}

bool BoxHost::unplug(int device) {
    std::lock_guard lock(mutex_);
    const auto found = boxOfDevice_.find(device);
    if (found == boxOfDevice_.end()) {
        return false;
    }
    // The box goes before the interface, and the number is free again even when the driver call
    // fails and the result is false.
    sim::SimBus::instance().unplug(found->second);
    boxOfDevice_.erase(found);
    return BoxDriver::instance().unplug(static_cast<unsigned>(device));
}

platform::DriverHandle BoxHost::handleFor(unsigned long long file, unsigned long device,
                                          unsigned long pipe) {
    std::lock_guard lock(mutex_);
    // A known file keeps its handle whatever box now sits under the device number, so a file
    // opened before an unplug does not move to a later box.
    if (const auto known = files_.find(file); known != files_.end()) {
        return known->second;
    }
    const auto box = boxOfDevice_.find(static_cast<int>(device));
    if (box == boxOfDevice_.end()) {
        return platform::kInvalidHandle;
    }
    std::string path = sim::SimBus::instance().interfacePath(box->second);
    // Pipe 0 opens the interface path with "\QXDrv0" appended; QXBOX_INTERFACE opens the path as
    // it is.
    if (pipe != QXBOX_INTERFACE) {
        path += "\\QXDrv" + std::to_string(pipe);
    }
    const platform::DriverHandle handle = simulated().open(path.c_str());
    // A failed open is not remembered, so the file's next request tries again.
    if (handle != platform::kInvalidHandle) {
        files_[file] = handle;
    }
    return handle;
}

void BoxHost::serve(void* control) {
    std::vector<unsigned char> request(sizeof(QXBoxRequest) + QXBOX_MAX_DATA);
    std::vector<unsigned char> reply(sizeof(QXBoxAnswer) + QXBOX_MAX_DATA);
    DWORD replySize = 0;
    for (;;) {
        DWORD got = 0;
        if (!DeviceIoControl(control, IOCTL_QXBOX_NEXT, reply.data(), replySize, request.data(),
                             static_cast<DWORD>(request.size()), &got, nullptr)) {
            finished_.fetch_add(1);
            return;  // cancelled: the host is ending
        }
        // The answer has been handed over by now. Without this reset, the paths below that
        // continue early would send it a second time.
        replySize = 0;
        QXBoxRequest asked{};
        if (got < sizeof asked) {
            continue;
        }
        std::memcpy(&asked, request.data(), sizeof asked);
        const unsigned char* data = request.data() + sizeof asked;
        if (asked.operation == QXBOX_CLOSE) {
            std::unique_lock lock(mutex_);
            const auto known = files_.find(asked.file);
            if (known != files_.end()) {
                const platform::DriverHandle handle = known->second;
                // Erased under the lock before the handle is closed, so no later request can look
                // up a closed handle. A close gets no answer: replySize stays 0.
                files_.erase(known);
                const auto box = boxOfDevice_.find(static_cast<int>(asked.box));
                lock.unlock();
                // A read of the file may still wait in the box: it fails now.
                if (box != boxOfDevice_.end()) {
                    sim::SimBus::instance().failHandle(box->second, handle);
                }
                simulated().close(handle);
            }
            continue;
        }
        QXBoxAnswer answer{};
        answer.id = asked.id;
        // Results are written straight into place behind the answer header, which is filled in
        // last, once status and size are known.
        unsigned char* out = reply.data() + sizeof answer;
        const platform::DriverHandle handle = handleFor(asked.file, asked.box, asked.pipe);
        bool done = false;
        std::uint32_t transferred = 0;
        if (handle != platform::kInvalidHandle) {
            switch (asked.operation) {
                case QXBOX_READ:
                    done = simulated().read(handle, out, asked.wanted, &transferred);
                    break;
                case QXBOX_WRITE:
                    done = simulated().write(handle, data, asked.size);
                    break;
                case QXBOX_CONTROL:
                    done = simulated().control(handle, asked.code, data, asked.size, out,
                                               asked.wanted);
                    // The control call reports no byte count, so success counts as all the bytes
                    // wanted. A write leaves transferred at 0, and its answer is the header alone.
                    transferred = done ? asked.wanted : 0;
                    break;
                default:
                    break;
            }
        }
        // A missing handle, an unknown operation and a failed call all give the same status, with
        // size 0. A read that wanted 512 bytes and got 64 sends the header plus 64.
        answer.status = done ? kSuccess : kNotConnected;
        answer.size = done ? transferred : 0;
        std::memcpy(reply.data(), &answer, sizeof answer);
        replySize = static_cast<DWORD>(sizeof answer + answer.size);
    }
}

}  // namespace velk::test
