/*
 * Finds the box of a device number through its interface class and opens one named pipe on it for
 * a worker. An attempt searches once to learn the interface path, appends the pipe name and opens
 * the result; every role but the writer then searches again and keeps that handle for control
 * requests. The handles land in the caller's PipeHandles. Counting an opened pipe is a separate
 * step, which updates the slot's shared status bits and wakes the waiters.
 */
#include "Velk/transport/DeviceSearch.h"

#include <cstring>

#include "Velk/Velk.h"

namespace velk::transport {

using platform::driver;
using platform::DriverHandle;
using platform::kInvalidHandle;

platform::Guid interfaceGuid(int device) {
    // The four classes differ only in the last byte.
    return platform::Guid{
        0x77F49321,
        0x16EF,
        0x11D2,
        {0xAD, 0x51, 0x00, 0x60, 0x97, 0xB5, 0x14, static_cast<std::uint8_t>(0xDD + device)}};
}

DriverHandle searchDevice(int device, std::string& interfacePath) {
    const platform::Guid guid = interfaceGuid(device);
    platform::InterfaceSet set = driver().openInterfaceSet(guid);
    if (set == nullptr) {
        return kInvalidHandle;
    }
    DriverHandle handle = kInvalidHandle;
    for (std::uint32_t i = 0;; ++i) {
        std::string path;
        const platform::InterfaceLookup found = driver().interfacePath(set, guid, i, path);
        if (found == platform::InterfaceLookup::NoMoreItems) {
            break;
        }
        if (found == platform::InterfaceLookup::Skip) {
            continue;
        }
        // Set before the open is tried, so after a failed search it may name an interface that did
        // not open: judge success by the handle alone.
        interfacePath = path;
        handle = driver().open(path.c_str());
        if (handle != kInvalidHandle) {
            break;
        }
    }
    driver().closeInterfaceSet(set);
    return handle;
}

bool buildPipePath(const std::string& interfacePath, const char* pipeName,
                   char (&path)[kPathChars]) {
    const std::size_t nameLength = std::strlen(pipeName);
    // The two extra characters are the backslash and the terminating zero: a 200-character path
    // with a 10-character name needs 212 of the 256.
    if (interfacePath.size() + 1 + nameLength + 1 > kPathChars) {
        return false;
    }
    std::memcpy(path, interfacePath.data(), interfacePath.size());
    path[interfacePath.size()] = '\\';
    std::memcpy(path + interfacePath.size() + 1, pipeName, nameLength + 1);
    return true;
}

// The record carries the address of the data, not a copy, so the buffer must outlive the request.
ControlRecord makeControlRecord(const void* data, std::uint32_t length, std::uint32_t request) {
    return ControlRecord{
        0, length, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data)), request};
}

// Resetting each handle to invalid makes a repeated call harmless.
void PipeHandles::closeAll() {
    if (control != kInvalidHandle) {
        driver().close(control);
        control = kInvalidHandle;
    }
    if (pipe != kInvalidHandle) {
        driver().close(pipe);
        pipe = kInvalidHandle;
    }
}

PipeOpenResult attemptPipeOpen(int device, const char* pipeName, PipeRole role, PipeHandles& h) {
    std::string interfacePath;
    const DriverHandle found = searchDevice(device, interfacePath);
    if (found == kInvalidHandle) {
        return PipeOpenResult::Absent;
    }
    // The first search only proves that the box is there.
    driver().close(found);

    char path[kPathChars];
    if (!buildPipePath(interfacePath, pipeName, path)) {
        return PipeOpenResult::Absent;
    }
    // Overwrites whatever h.pipe held, so a handle left from an earlier attempt must be closed
    // beforehand.
    h.pipe = driver().open(path);
    if (h.pipe == kInvalidHandle) {
        return PipeOpenResult::Absent;
    }
    if (role == PipeRole::Writer) {
        return PipeOpenResult::Opened;
    }

    std::string controlPath;
    h.control = searchDevice(device, controlPath);
    if (role == PipeRole::Reader) {
        std::uint8_t probe[1] = {0};
        const ControlRecord record = makeControlRecord(probe, 1, 1138);
        // A missing control handle counts as a failed probe, and the && keeps the request from
        // being sent on it.
        const bool probed =
            h.control != kInvalidHandle &&
            driver().control(h.control, IOCTL_STATUS_PROBE, &record, sizeof record, probe, 1);
        if (!probed) {
            h.closeAll();
            return PipeOpenResult::ProbeFailed;
        }
        return PipeOpenResult::Opened;
    }
    return h.control == kInvalidHandle ? PipeOpenResult::NoControl : PipeOpenResult::Opened;
}

void countOpenedPipe(DeviceSlot& s, bool reopenAfterWriteFailure) {
    // fetch_add returns the old count, so the worker that finds 3 gets 4 here and completes the
    // set, even when several open at once.
    const std::uint32_t open = s.pipesOpen.fetch_add(1) + 1;
    if (open == 4) {
        clearBits(s, TS_NOT_CONNECTED | TS_LINK_LOST);
    } else if (reopenAfterWriteFailure && open > 4 && s.readerOnline.load() == 1) {
        // Without this the box would stay "not connected" after a single failed write until
        // the status pipe next failed, although all four pipes are open again.
        clearBits(s, TS_NOT_CONNECTED);
    }
    // After the bits: whoever waits for the pipes sees the connection as the count says.
    s.stateChanged.notify();
}

}  // namespace velk::transport
