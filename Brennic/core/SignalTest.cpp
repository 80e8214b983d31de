#include "Brennic/core/SignalTest.h"

namespace brennic {

Opening openDevice(Device& device) {
    if (device.InitialUSB_IO() <= 0) {
        return Opening::Refused;
    }
    device.IfNotCompleteInitUSB();
    if (device.IfConnectUSB() == 1) {
        return Opening::NoBox;
    }
    // A call or a connection change from before the test would otherwise be reported as the
    // test's own.
    device.ClearCallBit();
    (void)device.SetNextCallDelay(kNextCallDelay);
    return Opening::Connected;
}

int startTest(Device& device) {
    return device.StartReadSound(kSignalFile, kRecordWithoutPickUp);
}

int stopTest(Device& device) {
    return device.StopReadSound();
}

}  // namespace brennic
