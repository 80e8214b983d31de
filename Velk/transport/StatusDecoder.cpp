#include "Velk/transport/StatusDecoder.h"

#include <cstring>
#include <iterator>

#include "Velk/Velk.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

namespace velk::transport {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Copies n packet bytes from byte 1 on into a field and ends them with a zero.
template <typename Field>
void copyTerminated(Field& field, const std::uint8_t* packet, std::size_t n) {
    static_assert(sizeof(Field) >= 2);
    std::memcpy(std::data(field), packet + 1, n);
    field[n] = 0;
}

// An answer of the device family, stored under the lock its copies out take.
template <typename Field>
void storeDeviceAnswer(DeviceSlot& s, Field DeviceState::*field, const std::uint8_t* p,
                       std::size_t n) {
    platform::MutexLock guard(s.device.answerLock);
    copyTerminated(s.device.*field, p, n);
}

// Under the caller lock, so that a decode (Read_Call_Nmb) never sees half of two messages.
void storeCallerMessage(DeviceSlot& s, const std::uint8_t* p) {
    platform::MutexLock guard(s.line.callerLock);
    if (p[1] == 1) {
        const std::size_t length = p[3];
        copyTerminated(s.line.callerBuf, p, length < 59 ? length + 4 : 63);
    } else if (p[1] == 2) {
        s.line.callerBuf[0] = 2;
        s.line.callerBuf[1] = 0;
    }
}

void decodeCallerData(DeviceSlot& s, const std::uint8_t* p) {
    if (!hasBits(s, TS_INIT_DONE)) {
        clearBusy(s);
        return;
    }
    storeCallerMessage(s, p);
    // Owed before the busy flag clears: a hand-over that the completion lets through sends the
    // acknowledgement ahead of its own packet.
    s.acksOwed.fetch_add(1);
    clearBusy(s);
    wakeWorkers(s);
}

void storeCallerStamp(DeviceSlot& s, const std::uint8_t* p) {
    platform::MutexLock guard(s.line.callerLock);
    std::memcpy(s.line.callerBuf.data() + 63, p + 1, 5);
    s.line.callerBuf[68] = 0;
}

void copyEcho(DeviceSlot& s, const std::uint8_t* p) {
    platform::MutexLock guard(s.echoLock);
    if (s.echoTarget != nullptr) {
        std::memcpy(s.echoTarget, p, kPacketSize);
    }
}

}  // namespace

bool completesCommand(std::uint8_t kind) {
    switch (kind) {
        case KIND_TONES:
        case KIND_KEY:
        case KIND_CALLED_PICKUP:
        case KIND_CALL_IN:
        case KIND_HOOK_EVENT:
        case KIND_KEYS:
            return false;
        default:
            return true;
    }
}

void pushKeyCode(DeviceSlot& s, std::uint8_t code) {
    platform::MutexLock guard(s.line.dtmfPushLock);
    s.line.dtmfRing.push(s.line.dtmfIn, {code});
}

void applyHookEventRecord(DeviceSlot& s, const std::uint8_t* r) {
    if (r[0] == 1) {
        switch (r[1]) {
            case 0:
                clearBits(s, TS_OFFHOOK | TS_PHONE);
                break;
            case 1:
                setBits(s, TS_OFFHOOK | TS_PHONE);
                if (r[2] == 1) {
                    setBits(s, TS_PICKUP_MODE1);
                    clearBits(s, TS_PICKUP_MODE2);
                } else {
                    clearBits(s, TS_PICKUP_MODE1);
                    setBits(s, TS_PICKUP_MODE2);
                }
                break;
            case 2:
                clearBits(s, TS_PHONE);
                break;
            default:
                break;
        }
    } else if (r[0] == 3) {
        const std::uint8_t f = r[1];
        if (f & 0x01) {
            s.sound.playError.store(kPlayFailed);
            clearBits(s, TS_OFFHOOK | TS_PHONE);
        }
        if (f & 0x08) {
            setBits(s, TS_PHONE | TS_PHONE_LATCH);
        }
        if (f & 0x20) {
            setBits(s, TS_PLAY_END);
        }
    }
}

void decodeStatusPacket(DeviceSlot& s, const std::uint8_t* p) {
    const std::uint8_t kind = p[0];
    switch (kind) {
        case KIND_EVENT_03:
            setBits(s, TS_EVENT_03);
            break;
        case KIND_CALLER_DATA:
            decodeCallerData(s, p);
            return;  // clears the busy flag before its acknowledgement
        case KIND_TONES: {
            // The bit first: whoever takes the pair from the ring sees the busy tone it brought.
            const std::uint16_t v = le16(p + 2);
            if (v > 10 && v < 60) {
                setBits(s, TS_BUSY_TONE);
            }
            // One push: the reading side never takes the first value of a pair whose second
            // is not there yet.
            s.line.toneRing.push(s.line.toneIn, {p[1], v});
            break;
        }
        case KIND_EVENT_06:
            setBits(s, TS_EVENT_06);
            break;
        case KIND_KEY:
            pushKeyCode(s, p[1]);
            break;
        case KIND_DI_FLAGS:
            s.line.diFlags.store(le32(p + 1));
            break;
        case KIND_PLAY_REQUEST:
            s.sound.playRequest.store(1);
            // The player answers at once rather than at its next look.
            wakeSoundWorkers(s);
            if (p[1] == KIND_HOOK_EVENT) {
                applyHookEventRecord(s, p + 2);
            } else if (p[1] == KIND_KEYS) {
                s.line.diFlags.store(le32(p + 2));
                if (p[6] == 1) {
                    pushKeyCode(s, p[7]);
                }
            }
            break;
        case 10:
        case 19:
            s.device.flashResult.store(p[1]);
            break;
        case 11:
        case 20:
        case 37:
            storeDeviceAnswer(s, &DeviceState::replyBuf, p, 1);
            break;
        case 12:
        case 13:
        case 14:
        case 15:
            storeDeviceAnswer(s, &DeviceState::replyBuf, p, 16);
            break;
        case 18:
            storeDeviceAnswer(s, &DeviceState::replyBuf, p, 11);
            break;
        case 21: {
            platform::MutexLock guard(s.line.oeLock);
            copyTerminated(s.line.oeData, p, 63);
            break;
        }
        case KIND_CALLER_STAMP:
            storeCallerStamp(s, p);
            setBits(s, TS_CALL_IN);
            break;
        case 23:
            s.device.adcWord.store(le16(p + 1));
            break;
        case 24:
            storeDeviceAnswer(s, &DeviceState::spBuf, p, 50);
            break;
        case KIND_CALLED_PICKUP:
            setBits(s, TS_CALLED_PICKUP);
            break;
        case KIND_CALL_IN:
            setBits(s, TS_CALL_IN);
            break;
        case 34:
            storeDeviceAnswer(s, &DeviceState::spBuf, p, 5);
            break;
        case 35:
            storeDeviceAnswer(s, &DeviceState::replyBuf, p, 6);
            break;
        case 36:
            storeDeviceAnswer(s, &DeviceState::replyBuf, p, 32);
            break;
        case KIND_HOOK_EVENT:
            applyHookEventRecord(s, p + 1);
            break;
        case KIND_KEYS:
            for (int i = 1; i <= 3; ++i) {
                pushKeyCode(s, p[i]);
            }
            break;
        case KIND_ECHO_A:
        case KIND_ECHO_B:
            copyEcho(s, p);
            break;
        default:
            break;
    }
    // Cleared after the stores, so that whoever sees the command complete sees its answer.
    if (completesCommand(kind)) {
        clearBusy(s);
    }
}

}  // namespace velk::transport
