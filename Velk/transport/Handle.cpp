// The device handle and the operations on the status word alone.
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/StatusDecoder.h"

using namespace velk::transport;

CHusb_IO::CHusb_IO() : CHusb_IO(0) {}

CHusb_IO::CHusb_IO(int number) : deviceNumber(number), echoBuf{} {}

CHusb_IO::~CHusb_IO() {
    ExistUSB_IO();
}

int CHusb_IO::GetTelStatus() {
    const DeviceSlot* s = findSlot(deviceNumber);
    return static_cast<int>(s != nullptr ? s->telStatus.load() : TS_NOT_CONNECTED);
}

void CHusb_IO::SetTelStatus(int value) {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return;
    }
    // The not-connected bit belongs to the workers; an application cannot change it.
    std::uint32_t old = s->telStatus.load();
    std::uint32_t next;
    do {
        next = (static_cast<std::uint32_t>(value) & ~TS_NOT_CONNECTED) | (old & TS_NOT_CONNECTED);
    } while (!s->telStatus.compare_exchange_weak(old, next));
}

int CHusb_IO::IfConnectUSB() {
    return (GetTelStatus() & TS_NOT_CONNECTED) != 0 ? 1 : 0;
}

void CHusb_IO::IfNotCompleteInitUSB() {
    const DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return;
    }
    // Without a reader nothing would ever set the bit; a box that keeps refusing the probe
    // would hold the caller for ever.
    constexpr int kPolls = 500;
    (void)velk::platform::pollUntil(
        10, kPolls, [s] { return hasBits(*s, TS_PROBED) || s->readerAlive.load() == 0; });
}

void CHusb_IO::TelSleep(unsigned int ms) {
    velk::platform::Clock::sleep(ms);
}

int CHusb_IO::Write_Data_to_USB(unsigned char* packet) {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    return handOver(*s, packet);
}

void CHusb_IO::ProcQXStatus(unsigned char* record) {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s != nullptr) {
        applyHookEventRecord(*s, record);
    }
}
