// The signal test's Device on a real handle of the device library.
#pragma once

#include "Brennic/core/Device.h"
#include "Velk/Velk.h"

namespace brennic {

class VelkDevice : public Device {
public:
    // The handle lives on the heap and is never deleted: deleting it would close the device,
    // and the program leaves that to its end. Front ends that close the device before they
    // end do it through handle().
    explicit VelkDevice(int deviceNumber);

    CHusb_IO& handle() { return *handle_; }

    int InitialUSB_IO() override;
    void IfNotCompleteInitUSB() override;
    int IfConnectUSB() override;
    void ClearCallBit() override;
    int SetNextCallDelay(int delay) override;
    int StartReadSound(const char* fileName, int recordMode) override;
    int StopReadSound() override;

private:
    CHusb_IO* handle_;
};

}  // namespace brennic
