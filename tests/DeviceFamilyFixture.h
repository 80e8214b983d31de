// The fixture of the device family's tests: every caller key as at load, and a clock that
// leaves a loaded machine time to answer within a 3-second limit. Tests of time-outs speed it
// up where nothing must answer in time.
#pragma once

#include <cstring>

#include "Fixture.h"

namespace velk::test {

class DeviceFamilyTest : public DeviceTest {
protected:
    DeviceFamilyTest() : DeviceTest(20) {}

    // Ten-second time-outs then cost milliseconds.
    static void fastClockForTimeOuts() { platform::Clock::setSpeed(200); }

    void SetUp() override {
        DeviceTest::SetUp();
        // The test program may run every test in one process (under wine it does).
        for (int device = 0; device < transport::DEVICE_SLOTS; ++device) {
            std::memset(slot(device).device.callerKeySched, 0,
                        sizeof slot(device).device.callerKeySched);
        }
    }
};

}  // namespace velk::test
