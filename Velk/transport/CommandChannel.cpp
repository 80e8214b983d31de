#include "Velk/transport/CommandChannel.h"

#include <cstring>
#include <functional>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"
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

// The outcome is the one observation that ended the poll: a packet placed just after the
// completion raises the busy flag again, and a second look would report a time-out for a
// command that completed. A completion seen only after sleep limit + 1 stays a time-out.
bool pollForCompletion(DeviceSlot& s, int limit, const std::function<bool(int sleep)>& completed,
                       const std::function<bool()>& moot) {
    bool seen = false;
    const bool ended = pollUntil(
        100, limit,
        [&](int sleep) {
            seen = completed(sleep);
            return seen || (moot && moot());
        },
        s.stateChanged);
    return ended && seen;
}

// Whether the write of packet serial ended without failing. Its outcome stays readable until
// kWriteOutcomes later packets were written; a waiter that late has its answer already.
bool writeEnded(std::uint32_t since) {
    // Otherwise the last write ended was an earlier packet's.
    return since <= UINT32_MAX / 2;
}

bool writeEnded(const DeviceSlot& s, std::uint32_t serial) {
    return writeEnded(s.writeEndedSerial.load() - serial);
}

bool writtenWell(const DeviceSlot& s, std::uint32_t serial) {
    // One look at the writer's count, so that both tests judge the same write.
    const std::uint32_t since = s.writeEndedSerial.load() - serial;
    return writeEnded(since) && (since >= DeviceSlot::kWriteOutcomes ||
                                 s.writeFailed[serial % DeviceSlot::kWriteOutcomes].load() == 0);
}

// The writer takes a packet within one of its 10 ms polls unless it is stuck in a write to a
// box that takes nothing; then the packet is refused rather than waiting without end.
constexpr int kClaimPolls = 100;

// The packet becomes the outstanding command as it is placed, under the claim lock, so that a
// waiter giving up on the command before it can never lower this one's busy flag.
bool fillCommandBuffer(DeviceSlot& s, const std::uint8_t* packet, bool awaited,
                       std::uint32_t& serial) VELK_REQUIRES(s.channelLock) {
    return pollUntil(10, kClaimPolls, [&] {
        platform::MutexLock claim(s.claimLock);
        if (s.writer.sendRequest.load() != 0) {
            return false;
        }
        serial = s.commandSerial.fetch_add(1) + 1;
        s.commandAwaited.store(awaited ? 1 : 0);
        setBits(s, TS_BUSY);
        std::memcpy(s.cmdBuf.data(), packet, kPacketSize);
        s.writer.transferBuf.store(s.cmdBuf.data());
        s.writer.transferSize.store(kPacketSize);
        s.writer.sendRequest.store(1);
        return true;
    });
}

// An outstanding command that nobody waits for (the caller-number acknowledgement, a raw
// packet) gives way once the next command has waited its full time for it: left standing, one
// such packet lost on its way would refuse every later command.
bool previousCommandGivesWay(DeviceSlot& s) {
    platform::MutexLock claim(s.claimLock);
    if (busyClear(s)) {
        return true;
    }
    if (s.commandAwaited.load() != 0) {
        return false;
    }
    clearBusy(s);
    return true;
}

// Under the channel lock: the channel is idle, or its command gave way after the full wait.
bool channelFree(DeviceSlot& s, const std::function<bool()>& moot = {})
    VELK_REQUIRES(s.channelLock) {
    return waitForCompletion(s, kLimitNormal, moot) ||
           (!(moot && moot()) && previousCommandGivesWay(s));
}

// Under the channel lock, with the channel free: pauses a running recording, then places the
// packet for the writer: commands and the recorder's sound reads take turns on the box.
int placePacket(DeviceSlot& s, const std::uint8_t* packet, bool awaited, std::uint32_t& serial)
    VELK_REQUIRES(s.channelLock) {
    const bool recording = s.recorder.startFlag.load() == 1 && s.sound.recordWake.load() == 0;
    if (recording) {
        s.recordPause.store(1);
        if (!pollUntil(100, kLimitNormal, [&] { return s.recordReading.load() == 0; })) {
            s.recordPause.store(0);
            return kTimedOut;
        }
    }
    const bool handed = fillCommandBuffer(s, packet, awaited, serial);
    if (handed) {
        wakeWorkers(s);
    }
    if (recording) {
        s.recordPause.store(0);
    }
    return handed ? 1 : kTimedOut;
}

bool takeOwedAck(DeviceSlot& s) {
    std::uint32_t owed = s.acksOwed.load();
    while (owed > 0 && !s.acksOwed.compare_exchange_weak(owed, owed - 1)) {
    }
    return owed > 0;
}

// Under the channel lock, with the channel free. An acknowledgement goes out once: one the box
// does not take (the recorder did not pause) is not tried again, as a refused command is not.
int placeAck(DeviceSlot& s) VELK_REQUIRES(s.channelLock) {
    static const CommandPacket ack = makeCommand(kCallerAck);
    std::uint32_t serial = 0;
    return placePacket(s, ack.data(), false, serial);
}

// The acknowledgements owed when a command is handed over were owed before it: they go first,
// each answered (or given way) before the next packet takes the channel. Once moot holds
// (nothing reads the answers any more) they are not worth their waits.
bool sendOwedAcks(DeviceSlot& s, const std::function<bool()>& moot) VELK_REQUIRES(s.channelLock) {
    while (!(moot && moot()) && takeOwedAck(s)) {
        if (placeAck(s) == 1 && !channelFree(s, moot)) {
            return false;
        }
    }
    return !(moot && moot());
}

}  // namespace

int handOver(DeviceSlot& s, const std::uint8_t* packet, std::uint32_t* serial,
             const std::function<bool()>& moot) {
    platform::MutexLock channel(s.channelLock);
    if (s.writer.run.load() != 1) {
        return kNoWorker;
    }
    if (!channelFree(s, moot) || !sendOwedAcks(s, moot)) {
        return kTimedOut;
    }
    std::uint32_t handedSerial = 0;
    const int handed = placePacket(s, packet, serial != nullptr, handedSerial);
    if (serial != nullptr) {
        *serial = handedSerial;
    }
    return handed;
}

bool ackDue(const DeviceSlot& s) {
    return s.acksOwed.load() != 0 && busyClear(s);
}

bool handOverOwedAck(DeviceSlot& s) {
    if (!ackDue(s)) {
        return false;
    }
    // A hand-over that holds the channel sends the owed acknowledgements itself, before its
    // own packet; the writer never waits for the channel.
    if (!s.channelLock.try_lock()) {
        return false;
    }
    platform::MutexLock channel(s.channelLock, std::adopt_lock);
    if (!ackDue(s) || s.writer.sendRequest.load() != 0 || !takeOwedAck(s)) {
        return false;
    }
    return placeAck(s) == 1;
}

int sendAndWait(int device, const CommandPacket& packet, int limit,
                const std::function<bool()>& moot) {
    DeviceSlot* s = findSlot(device);
    if (s == nullptr || hasBits(*s, TS_NOT_CONNECTED)) {
        return kNotConnected;
    }
    std::uint32_t serial = 0;
    const int handed = handOver(*s, packet.data(), &serial, moot);
    if (handed < 1) {
        return handed;
    }
    return awaitAnswer(*s, serial, limit, moot) ? 1 : kTimedOut;
}

bool waitForCompletion(DeviceSlot& s, int limit, const std::function<bool()>& moot) {
    return pollForCompletion(
        s, limit, [&](int) { return busyClear(s); }, moot);
}

bool awaitAnswer(DeviceSlot& s, std::uint32_t serial, int limit,
                 const std::function<bool()>& moot) {
    // A later serial means this command completed and the channel already carries the next
    // packet (the writer places an owed acknowledgement the moment the flag drops): that is
    // this command's success, not a wait for the next one's answer. Only a packet that reached
    // the box can be answered: its write must have ended well.
    bool answerInTime = false;
    const auto answered = [&](int sleep) {
        const bool answer = busyClear(s) || s.commandSerial.load() != serial;
        answerInTime = answerInTime || (answer && sleep <= limit);
        return answer && writtenWell(s, serial);
    };
    if (pollForCompletion(s, limit, answered, moot)) {
        return true;
    }
    // The answer came in time while the writer, held off the processor, had not yet recorded
    // how its write ended: the outcome follows the write at once. A write still unfinished
    // after the writer's own bound for taking a packet never reached the box.
    if (answerInTime && !(moot && moot()) &&
        pollUntil(
            10, kClaimPolls, [&](int) { return writeEnded(s, serial); }, s.stateChanged) &&
        writtenWell(s, serial)) {
        return true;
    }
    // Nobody waits for this answer any more. The command stays outstanding, so that a late
    // answer completes it and not the next one; but as a command nobody awaits it gives way
    // once the next has waited its full time, where an answer that never comes (a lost write,
    // a box that dropped the packet) would refuse every later command, the close's own too.
    platform::MutexLock claim(s.claimLock);
    if (s.commandSerial.load() == serial) {
        s.commandAwaited.store(0);
    }
    return false;
}

void abandonCommand(DeviceSlot& s, std::uint32_t serial) {
    platform::MutexLock claim(s.claimLock);
    if (s.commandSerial.load() == serial) {
        clearBusy(s);
    }
}

}  // namespace velk::transport
