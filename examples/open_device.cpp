// Opens device 0, shows the connection coming up and the status word, sends one command and
// closes. With QX_DRIVER=sim it runs against the simulated box.
#include <cstdio>

#include "Velk/Velk.h"

namespace {

void printStatus(const char* when, CHusb_IO& box) {
    const int status = box.GetTelStatus();
    std::printf("%-28s status word 0x%08X  %s\n", when, static_cast<unsigned>(status),
                box.IfConnectUSB() == 1 ? "not connected" : "connected");
}

}  // namespace

int main() {
    CHusb_IO box(0);
    std::printf("%-28s status word 0x%08X  (never opened)\n",
                "before opening:", static_cast<unsigned>(box.GetTelStatus()));
    box.InitialUSB_IO();
    printStatus("InitialUSB_IO returned:", box);
    box.IfNotCompleteInitUSB();
    printStatus("connection state settled:", box);
    if (box.IfConnectUSB() == 1) {
        std::printf("no box is connected as device 0\n");
        box.ExistUSB_IO();
        return 1;
    }

    unsigned char packet[64] = {0x0E};  // a command every box answers
    const int handed = box.Write_Data_to_USB(packet);
    std::printf("command 0x0E handed to the writer: %d\n", handed);
    for (int poll = 0; poll < 30 && (box.GetTelStatus() & TS_BUSY) != 0; ++poll) {
        box.TelSleep(100);
    }
    printStatus("after the command:", box);
    std::printf("command %s\n", (box.GetTelStatus() & TS_BUSY) != 0 ? "not answered" : "answered");

    box.ExistUSB_IO();
    printStatus("ExistUSB_IO returned:", box);
    return 0;
}
