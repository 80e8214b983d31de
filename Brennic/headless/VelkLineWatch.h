// The headless run's LineWatch on a real handle of the device library.
#pragma once

#include "Brennic/core/LineWatch.h"
#include "Velk/Velk.h"

namespace brennic {

class VelkLineWatch : public LineWatch {
public:
    explicit VelkLineWatch(CHusb_IO& handle) : handle_(handle) {}

    int CheckCallStatus() override { return handle_.CheckCallStatus(); }
    int Read_Call_Nmb(char* out) override { return handle_.Read_Call_Nmb(out); }
    unsigned ReadRecLength() override { return handle_.ReadRecLength(); }
    int ReadRecError() override { return handle_.ReadRecError(); }
    void TelSleep(unsigned ms) override { handle_.TelSleep(ms); }
    int ExistUSB_IO() override { return handle_.ExistUSB_IO(); }

private:
    CHusb_IO& handle_;
};

}  // namespace brennic
