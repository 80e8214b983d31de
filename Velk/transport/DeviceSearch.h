// Finding the box of a device number and opening its pipes.
#pragma once

#include <cstdint>
#include <string>

#include "Velk/platform/Driver.h"
#include "Velk/transport/DeviceSlot.h"

namespace velk::transport {

// Control requests of the box's driver.
inline constexpr std::uint32_t IOCTL_STATUS_PROBE = 0x8000200C;
inline constexpr std::uint32_t IOCTL_STREAM_SETUP = 0x80002010;
inline constexpr std::uint32_t IOCTL_PIPE_RESET = 0x220008;

// A pipe path is built in a buffer of this many characters, the terminating zero included.
inline constexpr std::size_t kPathChars = 256;

// The interface class of a device number 0..3.
platform::Guid interfaceGuid(int device);

// The first interface of the device's class whose path opens, with that path; the invalid
// handle when there is none.
platform::DriverHandle searchDevice(int device, std::string& interfacePath);

// "interface path\pipe name" into a buffer of kPathChars; false when it does not fit.
bool buildPipePath(const std::string& interfacePath, const char* pipeName,
                   char (&path)[kPathChars]);

// The 16-byte record given as the input of a control request. The data address is 32 bits
// wide: the driver was made for 32-bit processes.
struct ControlRecord {
    std::uint32_t word0;
    std::uint32_t length;
    std::uint32_t data;
    std::uint32_t request;
};
static_assert(sizeof(ControlRecord) == 16);
ControlRecord makeControlRecord(const void* data, std::uint32_t length, std::uint32_t request);

struct PipeHandles {
    platform::DriverHandle pipe = platform::kInvalidHandle;
    platform::DriverHandle control = platform::kInvalidHandle;
    void closeAll();
};

enum class PipeRole { Reader, Writer, Recorder, Player };

enum class PipeOpenResult {
    Opened,
    Absent,       // no interface of the class opens, the pipe does not, or the path is too long
    NoControl,    // recorder or player: no control handle; the pipe stays open until next time
    ProbeFailed,  // reader: the box refused the status probe; both handles are closed
};

// One pipe open attempt of a worker. Closes nothing it did not open in this attempt.
PipeOpenResult attemptPipeOpen(int device, const char* pipeName, PipeRole role, PipeHandles& h);

// A pipe of the connection opened. The worker whose open completes the set of four clears
// the not-connected and link-lost bits; a command pipe re-opened after its own write failure
// clears the not-connected bit once the other pipes are still open.
void countOpenedPipe(DeviceSlot& s, bool reopenAfterWriteFailure);

}  // namespace velk::transport
