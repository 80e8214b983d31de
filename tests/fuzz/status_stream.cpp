// The status pipe: any stream of 64-byte packets, of every kind, decoded into one slot as the
// reader does it. The first input byte sets the slot up (which workers run, whether the
// initialisation is done, a command outstanding, a recording requested); the rest is read 64
// bytes at a time, a short last read keeping the bytes of the packet before, as the reader's
// buffer does.
//
// After every packet: the decode never slept (the reader's own thread must not wait on a writer
// that is not there, and waits nowhere else); the packet changed only the fields and status bits
// its kind owns, so that no copy ran into a neighbouring field (AddressSanitizer cannot see
// inside the slot); the busy flag cleared exactly for the completing kinds; one caller-number
// acknowledgement was left owed to the writer exactly when one was due, and the decode handed
// nothing to the command channel itself; the rings' write indices stayed inside their rings; and
// the caller-number record left in the slot decodes as the application would decode it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "Velk/Velk.h"
#include "Velk/line/CallerNumber.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/StatusDecoder.h"

namespace {

using namespace velk::transport;
using velk::fuzz::require;

// Set-up byte.
constexpr std::uint8_t kInitDone = 0x01;
constexpr std::uint8_t kWriterRuns = 0x02;
constexpr std::uint8_t kRecording = 0x04;
constexpr std::uint8_t kCommandOutstanding = 0x08;
constexpr std::uint8_t kEchoTarget = 0x10;

// The slot fields a packet may change.
enum Field : std::uint32_t {
    REPLY = 1 << 0,
    SP = 1 << 1,
    OE = 1 << 2,
    CALLER = 1 << 3,
    ECHO = 1 << 4,
    FLASH = 1 << 5,
    ADC = 1 << 6,
    DI = 1 << 7,
    DTMF = 1 << 8,
    TONE = 1 << 9,
    PLAY_REQUEST = 1 << 10,
    PLAY_ERROR = 1 << 11,
};

constexpr std::uint32_t kHookBits =
    TS_OFFHOOK | TS_PHONE | TS_PICKUP_MODE1 | TS_PICKUP_MODE2 | TS_PHONE_LATCH | TS_PLAY_END;

struct Owned {
    std::uint32_t fields = 0;
    std::uint32_t bits = 0;  // besides the busy flag
};

Owned ownedBy(std::uint8_t kind) {
    switch (kind) {
        case 3:
            return {0, TS_EVENT_03};
        case 4:
            return {CALLER, 0};
        case 5:
            return {TONE, TS_BUSY_TONE};
        case 6:
            return {0, TS_EVENT_06};
        case 7:
        case 0xD1:
            return {DTMF, 0};
        case 8:
            return {DI, 0};
        case 9:
            return {PLAY_REQUEST | PLAY_ERROR | DI | DTMF, kHookBits};
        case 10:
        case 19:
            return {FLASH, 0};
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 18:
        case 20:
        case 35:
        case 36:
        case 37:
            return {REPLY, 0};
        case 21:
            return {OE, 0};
        case 22:
            return {CALLER, TS_CALL_IN};
        case 23:
            return {ADC, 0};
        case 24:
        case 34:
            return {SP, 0};
        case 25:
            return {0, TS_CALLED_PICKUP};
        case 33:
            return {0, TS_CALL_IN};
        case 0xD0:
            return {PLAY_ERROR, kHookBits};
        case 0xF8:
        case 0xFB:
            return {ECHO, 0};
        default:
            return {};
    }
}

bool leavesCommandOutstanding(std::uint8_t kind) {
    return kind == 5 || kind == 7 || kind == 25 || kind == 33 || kind == 0xD0 || kind == 0xD1;
}

// A copy of everything the decoder may write, taken before and after each packet.
struct Snapshot {
    decltype(DeviceState::replyBuf) reply;
    decltype(DeviceState::spBuf) sp;
    decltype(LineState::oeData) oe;
    decltype(LineState::callerBuf) caller;
    std::array<std::uint8_t, kPacketSize> echo;
    std::array<std::uint8_t, 30> dtmf;
    std::array<std::uint16_t, 30> tone;
    std::uint32_t status, diFlags;
    std::uint16_t adc, toneIn;
    std::uint8_t flash, dtmfIn, playRequest;
    std::int32_t playError;
    bool echoSet;

    Snapshot(DeviceSlot& s, const std::uint8_t* echoBuf) {
        {
            velk::platform::MutexLock held(s.device.answerLock);
            std::memcpy(reply.data(), s.device.replyBuf.data(), reply.size());
            std::memcpy(sp.data(), s.device.spBuf.data(), sp.size());
        }
        {
            velk::platform::MutexLock held(s.line.oeLock);
            std::memcpy(oe.data(), s.line.oeData.data(), oe.size());
        }
        {
            velk::platform::MutexLock held(s.line.callerLock);
            std::memcpy(caller.data(), s.line.callerBuf.data(), caller.size());
        }
        {
            velk::platform::MutexLock held(s.echoLock);
            echoSet = s.echoTarget != nullptr;
        }
        std::memcpy(echo.data(), echoBuf, echo.size());
        for (std::size_t i = 0; i < 30; ++i) {
            dtmf[i] = s.line.dtmfRing[i].load();
            tone[i] = s.line.toneRing[i].load();
        }
        status = s.telStatus.load();
        diFlags = s.line.diFlags.load();
        adc = s.device.adcWord.load();
        toneIn = s.line.toneIn.load();
        flash = s.device.flashResult.load();
        dtmfIn = s.line.dtmfIn.load();
        playRequest = s.sound.playRequest.load();
        playError = s.sound.playError.load();
    }

    std::uint32_t changedFields(const Snapshot& o) const {
        std::uint32_t f = 0;
        f |= reply != o.reply ? REPLY : 0;
        f |= sp != o.sp ? SP : 0;
        f |= oe != o.oe ? OE : 0;
        f |= caller != o.caller ? CALLER : 0;
        f |= echo != o.echo ? ECHO : 0;
        f |= flash != o.flash ? FLASH : 0;
        f |= adc != o.adc ? ADC : 0;
        f |= diFlags != o.diFlags ? DI : 0;
        f |= dtmf != o.dtmf || dtmfIn != o.dtmfIn ? DTMF : 0;
        f |= tone != o.tone || toneIn != o.toneIn ? TONE : 0;
        f |= playRequest != o.playRequest ? PLAY_REQUEST : 0;
        f |= playError != o.playError ? PLAY_ERROR : 0;
        return f;
    }
};

// Takes the acknowledgement the decode left owed, as the writer does, so that each packet's is
// counted alone. The decode itself never hands a packet to the writer.
bool takeOwedAck(DeviceSlot& s) {
    require(s.writer.sendRequest.load() == 0);
    const std::uint32_t owed = s.acksOwed.exchange(0);
    require(owed <= 1);
    return owed == 1;
}

// echoBuf: the handle's echo buffer, whether or not the slot points at it.
void decodeOne(DeviceSlot& s, const std::uint8_t* packet, const std::uint8_t* echoBuf) {
    const std::uint8_t kind = packet[0];
    const Snapshot before(s, echoBuf);
    decodeStatusPacket(s, packet);
    const Snapshot after(s, echoBuf);

    const bool ackDue = kind == KIND_CALLER_DATA && (before.status & TS_INIT_DONE) != 0;
    require(takeOwedAck(s) == ackDue);

    const Owned owned = ownedBy(kind);
    require((before.changedFields(after) & ~owned.fields) == 0);
    require(((before.status ^ after.status) & ~(owned.bits | TS_BUSY)) == 0);
    require(((after.status & TS_BUSY) != 0) ==
            ((before.status & TS_BUSY) != 0 && leavesCommandOutstanding(kind)));
    require(after.dtmfIn < 30 && after.toneIn < 30);
    // Nothing the box sends reaches past the caller-number record and its time stamp.
    require(std::all_of(after.caller.begin() + 69, after.caller.end(),
                        [](std::uint8_t b) { return b == 0; }));
    if ((kind == 0xF8 || kind == 0xFB) && after.echoSet) {
        require(std::memcmp(echoBuf, packet, kPacketSize) == 0);
    }

    char number[velk::line::kCallerTextSize];
    const int result =
        velk::line::decodeCallerNumber(after.caller.data(), velk::line::kCallerRecordSize, number);
    require(result == 1 || result == -2);
    require(std::memchr(number, 0, sizeof number) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader decodes between two reads and waits for nothing on the way.
    velk::platform::Clock::setSleepHook([](std::uint32_t) { require(false); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t setup = data[0];
    auto slot = std::make_unique<DeviceSlot>();
    DeviceSlot& s = *slot;
    std::uint32_t status = 0;
    status |= (setup & kInitDone) != 0 ? TS_INIT_DONE : 0;
    status |= (setup & kCommandOutstanding) != 0 ? TS_BUSY : 0;
    s.telStatus.store(status);
    s.writer.run.store((setup & kWriterRuns) != 0 ? 1 : 0);
    s.recorder.startFlag.store((setup & kRecording) != 0 ? 1 : 0);
    std::uint8_t echo[kPacketSize] = {};
    if ((setup & kEchoTarget) != 0) {
        velk::platform::MutexLock held(s.echoLock);
        s.echoTarget = echo;
    }

    // The reader's buffer: a packet and 16 bytes more, the byte after the packet set to 0.
    std::uint8_t buffer[kPacketSize + 16] = {};
    for (std::size_t at = 1; at < size; at += kPacketSize) {
        const std::size_t got = std::min<std::size_t>(kPacketSize, size - at);
        std::memcpy(buffer, data + at, got);
        buffer[kPacketSize] = 0;
        decodeOne(s, buffer, echo);
    }
    return 0;
}
