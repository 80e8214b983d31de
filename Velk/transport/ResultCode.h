// The failure results of the library's operations, by what each return site means. The
// exported operations return them as the plain ints they are; Velk.h states them per
// operation. Several meanings share a value: the name says which one a site gives.
#pragma once

namespace velk::transport {

// -1
inline constexpr int kNotConnected = -1;   // not connected, or no device of that number
inline constexpr int kCommandFailed = -1;  // the closing command failed, whatever its own code
inline constexpr int kPlayFailed = -1;     // a playback's progress: on hook, or its file failed

// -2
inline constexpr int kNoWorker = -2;         // the worker the operation needs does not run
inline constexpr int kRecorderBusy = -2;     // the recorder's last job has not ended in time
inline constexpr int kEmpty = -2;            // empty input, a null output, or nothing waits
inline constexpr int kReceptionFailed = -2;  // the box reported a failed caller-number reception
inline constexpr int kStreamEnded = -2;      // the host-read stream ended with nothing delivered

// -3
inline constexpr int kTimedOut = -3;  // a bounded wait ran out
inline constexpr int kFailed = -3;    // a job or a write of several packets did not complete

// -4
inline constexpr int kPrecondition = -4;  // the line is not in the state the operation needs
inline constexpr int kBadArgument = -4;   // null caller memory, or a name that is refused
inline constexpr int kNoKeyCode = -4;     // no key code waits

}  // namespace velk::transport
