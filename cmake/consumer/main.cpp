// Includes the installed public headers and calls into the installed shared library, touching
// nothing that starts a worker or needs a box.
#include <Velk/Velk.h>
#include <Velk/sim/SimControl.h>

#include <cstdio>
#include <cstring>

int main() {
    const char* rootName = CObject::classCObject.m_lpszClassName;
    // A device number outside 0..3 reaches no device and reads as not connected.
    CHusb_IO outOfRange(7);
    const int notConnected = outOfRange.IfConnectUSB();
    // The simulated box publishes boxes only under device numbers 0..3.
    const int refused = VelkSim_Plug(9);
    std::printf("root class %s, device 7 not connected: %d, plug under 9: %d\n", rootName,
                notConnected, refused);
    return std::strcmp(rootName, "CObject") == 0 && notConnected == 1 && refused == -1 ? 0 : 1;
}
