// The box's factory test commands: the echo test of the command path and four test commands.
#include <cstring>
#include <mutex>

#include "Velk/Velk.h"
#include "Velk/device/Exchange.h"
#include "Velk/platform/Clock.h"
#include "Velk/platform/Notice.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"

using velk::device::commandCarrying;
using enum velk::transport::CommandCode;
using velk::transport::DeviceSlot;
using velk::transport::kBadArgument;
using velk::transport::kLimitNormal;
using velk::transport::kNotConnected;
using velk::transport::makeCommand;
using velk::transport::sendAndWait;

namespace {

constexpr int kEchoSends = 3;
constexpr std::size_t kEchoPayloadAt = 4;
constexpr std::size_t kEchoPayloadBytes = 60;

std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(value);
}

// One send of the echo test: true once the box answered. A packet the channel could not take
// ends the attempts (stop); an unanswered one is given up, so that the next send is not held
// behind it.
bool echoAttempt(DeviceSlot& s, const velk::transport::CommandPacket& packet, bool& stop) {
    std::uint32_t serial = 0;
    if (velk::transport::handOver(s, packet.data(), &serial) < 1) {
        stop = true;
        return false;
    }
    if (velk::transport::awaitAnswer(s, serial, kLimitNormal)) {
        return true;
    }
    velk::transport::abandonCommand(s, serial);
    return false;
}

}  // namespace

int CHusb_IO::Test_End0_WR(unsigned char code, unsigned char* buf) {
    if (buf == nullptr) {
        return kBadArgument;
    }
    if (velk::device::notConnected(deviceNumber)) {
        return kNotConnected;
    }
    DeviceSlot& s = *velk::transport::findSlot(deviceNumber);
    const velk::transport::CommandPacket packet =
        commandCarrying(code, kEchoPayloadAt, buf, kEchoPayloadBytes);
    bool answered = false;
    bool stop = false;
    for (int send = 0; send < kEchoSends && !answered && !stop; ++send) {
        answered = echoAttempt(s, packet, stop);
    }
    if (!answered && !stop) {
        velk::platform::showNotice("Receive Error!");
    }
    // The reader writes the echo into the handle that opened the device, under this lock.
    velk::platform::MutexLock guard(s.echoLock);
    std::memcpy(buf + kEchoPayloadAt, echoBuf, kEchoPayloadBytes);
    return 1;
}

int CHusb_IO::Test_U2(unsigned char value) {
    return sendAndWait(deviceNumber, makeCommand(kTestU2, {value}), kLimitNormal);
}

int CHusb_IO::Test_Status(unsigned char value) {
    return sendAndWait(deviceNumber, makeCommand(kTestStatus, {value}), kLimitNormal);
}

int CHusb_IO::Test_CtrlOut(int first, int second) {
    return sendAndWait(deviceNumber, makeCommand(kTestCtrlOut, {lowByte(first), lowByte(second)}),
                       kLimitNormal);
}

int CHusb_IO::Test_Flash(int first, int* values) {
    if (values == nullptr) {
        return kBadArgument;
    }
    return sendAndWait(
        deviceNumber,
        makeCommand(kTestFlash, {lowByte(first), lowByte(values[0]), lowByte(values[1]),
                                 lowByte(values[2]), lowByte(values[3]), lowByte(values[4])}),
        kLimitNormal);
}
