// What the headless run reads from the library besides the signal test itself: the line's
// events, the recording's length and how it ended, the library's clock, and the close at the
// end.
#pragma once

namespace brennic {

class LineWatch {
public:
    virtual ~LineWatch() = default;
    // 1 once per call event.
    virtual int CheckCallStatus() = 0;
    // The caller's number into out (at least 61 bytes): 1, -1 not connected, -2 the box
    // reported a failed reception.
    virtual int Read_Call_Nmb(char* out) = 0;
    virtual unsigned ReadRecLength() = 0;
    // Why the recording ended by itself without finishing its file: 0 while it runs or when
    // nothing says it failed; the system's error number of the file operation that failed
    // (errno; GetLastError on Windows); -1 for a failure of another kind.
    virtual int ReadRecError() = 0;
    virtual void TelSleep(unsigned ms) = 0;
    virtual int ExistUSB_IO() = 0;
};

}  // namespace brennic
