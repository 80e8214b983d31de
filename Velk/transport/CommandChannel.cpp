#include "Velk/transport/CommandChannel.h"

#include <cstring>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/Workers.h"

namespace velk::transport {

using platform::pollUntil;

CommandPacket makeCommand(std::uint8_t code, std::initializer_list<std::uint8_t> params) {
    CommandPacket packet{};
    packet[0] = code;
    std::size_t i = 1;
    for (std::uint8_t p : params) {
        if (i < packet.size()) {
            packet[i++] = p;
        }
    }
    return packet;
}

namespace {

bool busyClear(const DeviceSlot& s) {
    return !hasBits(s, TS_BUSY);
}

// The writer takes a packet within one of its 10 ms polls unless it is stuck in a write to a
// box that takes nothing; then the packet is refused rather than waiting without end.
constexpr int kClaimPolls = 100;

// The packet becomes the outstanding command as it is placed, under the claim lock, so that a
// waiter giving up on the command before it can never lower this one's busy flag.
bool fillCommandBuffer(DeviceSlot& s, const std::uint8_t* packet, bool awaited,
                       std::uint32_t& serial) {
    return pollUntil(10, kClaimPolls, [&] {
        std::lock_guard<std::mutex> claim(s.claimLock);
        if (s.writer.sendRequest.load() != 0) {
            return false;
        }
        serial = s.commandSerial.fetch_add(1) + 1;
        s.commandAwaited.store(awaited ? 1 : 0);
        setBits(s, TS_BUSY);
        std::memcpy(s.cmdBuf, packet, kPacketSize);
        s.writer.transferBuf.store(s.cmdBuf);
        s.writer.transferSize.store(kPacketSize);
        s.writer.sendRequest.store(1);
        return true;
    });
}

// An outstanding command that nobody waits for (the caller-number acknowledgement, a raw
// packet) gives way once the next command has waited its full time for it: left standing, one
// such packet lost on its way would refuse every later command.
bool previousCommandGivesWay(DeviceSlot& s) {
    std::lock_guard<std::mutex> claim(s.claimLock);
    if (busyClear(s)) {
        return true;
    }
    if (s.commandAwaited.load() != 0) {
        return false;
    }
    clearBusy(s);
    return true;
}

}  // namespace

int handOver(DeviceSlot& s, const std::uint8_t* packet, std::uint32_t* serial) {
    std::lock_guard<std::mutex> channel(s.channelLock);
    if (s.writer.run.load() != 1) {
        return -2;
    }
    if (!waitForCompletion(s, kLimitNormal) && !previousCommandGivesWay(s)) {
        return -3;
    }
    const bool recording = s.recorder.startFlag.load() == 1;
    if (recording) {
        s.recordPause.store(1);
        if (!pollUntil(100, kLimitNormal, [&] { return s.recordReading.load() == 0; })) {
            s.recordPause.store(0);
            return -3;
        }
    }
    std::uint32_t handedSerial = 0;
    const bool handed = fillCommandBuffer(s, packet, serial != nullptr, handedSerial);
    if (handed) {
        wakeWorkers(s);
    }
    if (serial != nullptr) {
        *serial = handedSerial;
    }
    if (recording) {
        s.recordPause.store(0);
    }
    return handed ? 1 : -3;
}

int sendAndWait(int device, const CommandPacket& packet, int limit) {
    DeviceSlot* s = findSlot(device);
    if (s == nullptr || hasBits(*s, TS_NOT_CONNECTED)) {
        return -1;
    }
    std::uint32_t serial = 0;
    const int handed = handOver(*s, packet.data(), &serial);
    if (handed < 1) {
        return handed;
    }
    return awaitAnswer(*s, serial, limit) ? 1 : -3;
}

bool waitForCompletion(DeviceSlot& s, int limit) {
    return pollUntil(
        100, limit, [&] { return busyClear(s); }, s.stateChanged);
}

bool awaitAnswer(DeviceSlot& s, std::uint32_t serial, int limit) {
    if (waitForCompletion(s, limit)) {
        return true;
    }
    // Nobody waits for this answer any more. The command stays outstanding, so that a late
    // answer completes it and not the next one; but as a command nobody awaits it gives way
    // once the next has waited its full time, where an answer that never comes (a lost write,
    // a box that dropped the packet) would refuse every later command, the close's own too.
    std::lock_guard<std::mutex> claim(s.claimLock);
    if (s.commandSerial.load() == serial) {
        s.commandAwaited.store(0);
    }
    return false;
}

void abandonCommand(DeviceSlot& s, std::uint32_t serial) {
    std::lock_guard<std::mutex> claim(s.claimLock);
    if (s.commandSerial.load() == serial) {
        clearBusy(s);
    }
}

}  // namespace velk::transport
