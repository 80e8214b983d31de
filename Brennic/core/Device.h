// The device library's operations that the signal test calls, on one handle. The program's
// front ends reach the library only through this interface, so the dialog's logic is tested
// with a stand-in and every front end drives the library the same way.
#pragma once

namespace brennic {

class Device {
public:
    virtual ~Device() = default;

    virtual int InitialUSB_IO() = 0;
    // Returns once the library has settled the connection state.
    virtual void IfNotCompleteInitUSB() = 0;
    // 1 when no box is connected.
    virtual int IfConnectUSB() = 0;
    virtual void ClearCallBit() = 0;
    virtual int SetNextCallDelay(int delay) = 0;
    virtual int StartReadSound(const char* fileName, int recordMode) = 0;
    // Returns when the recording has ended and its file is finished: the file's length, or a
    // negative result code.
    virtual int StopReadSound() = 0;
};

}  // namespace brennic
