// The fixture of the device family's tests: a clock fast enough that ten-second time-outs cost
// milliseconds, and every caller key as at load.
#pragma once

#include <cstring>

#include "Fixture.h"

namespace velk::test {

class DeviceFamilyTest : public DeviceTest {
protected:
    DeviceFamilyTest() : DeviceTest(200) {}

    void SetUp() override {
        DeviceTest::SetUp();
        // The test program may run every test in one process (under wine it does).
        for (int device = 0; device < transport::DEVICE_SLOTS; ++device) {
            std::memset(slot(device).callerKeySched, 0, sizeof slot(device).callerKeySched);
        }
    }
};

}  // namespace velk::test
