// Incoming calls: the call bit, the caller's number the reader stored, and the box's call
// detection settings, flag word and FSK data block.
#include <cstring>
#include <mutex>

#include "Velk/Velk.h"
#include "Velk/line/CallerNumber.h"
#include "Velk/line/ConnectedSlot.h"
#include "Velk/line/PacketArguments.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"

using namespace velk::transport;
using velk::line::connectedSlot;
using velk::line::low8;
using velk::line::onOff;

namespace {

// Set while the box holds the next call back.
constexpr std::uint32_t kNextCallHeld = 1u << 26;

// A copy of the record taken under the caller lock, so that the decode sees one whole message
// even while the reader stores the next.
int decodeStoredNumber(DeviceSlot& s, char* out) {
    std::uint8_t record[velk::line::kCallerRecordSize];
    {
        velk::platform::MutexLock guard(s.line.callerLock);
        std::memcpy(record, s.line.callerBuf.data(), sizeof record);
    }
    return velk::line::decodeCallerNumber(record, sizeof record, out);
}

}  // namespace

int CHusb_IO::CheckCallStatus() {
    DeviceSlot* s = findSlot(deviceNumber);
    return s != nullptr && takeBits(*s, TS_CALL_IN) ? 1 : 0;
}

void CHusb_IO::ClearCallBit() {
    if (DeviceSlot* s = findSlot(deviceNumber)) {
        clearBits(*s, TS_CALL_IN | TS_LINK_CHANGED);
    }
}

int CHusb_IO::Read_Call_Nmb(char* out) {
    DeviceSlot* s = connectedSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    if (out == nullptr) {
        return kEmpty;
    }
    clearBits(*s, TS_CALL_IN);
    return decodeStoredNumber(*s, out);
}

const char* CHusb_IO::ReadstrCallNmb() {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return "";
    }
    char number[velk::line::kCallerTextSize];
    const bool read = Read_Call_Nmb(number) == 1;
    velk::platform::MutexLock guard(s->line.callerLock);
    std::strcpy(s->line.callerText.data(), read ? number : "");
    return s->line.callerText.data();
}

int CHusb_IO::DetectRing() {
    return sendAndWait(deviceNumber, makeCommand(kDetectRing), kLimitNormal);
}

int CHusb_IO::SetCheckDTMFCall(int on) {
    return sendAndWait(deviceNumber, makeCommand(kCheckDtmfCall, {onOff(on)}), kLimitNormal);
}

int CHusb_IO::SetNextCallDelay(int delay) {
    return sendAndWait(deviceNumber, makeCommand(kNextCallDelay, {low8(delay)}), kLimitNormal);
}

int CHusb_IO::SetFSKParam(int a, int b) {
    return sendAndWait(deviceNumber, makeCommand(kFskParam, {low8(a), low8(b)}), kLimitShort);
}

int CHusb_IO::SetGetFSKOEData(int value) {
    return sendAndWait(deviceNumber, makeCommand(kFskOEData, {low8(value)}), kLimitShort);
}

int CHusb_IO::GetOEData(unsigned char select, unsigned char* out) {
    if (connectedSlot(deviceNumber) == nullptr) {
        return kNotConnected;
    }
    if (out == nullptr) {
        return kEmpty;
    }
    const int sent = sendAndWait(deviceNumber, makeCommand(kGetOEData, {select}), kLimitShort);
    if (sent != 1) {
        return sent;
    }
    DeviceSlot& s = *findSlot(deviceNumber);
    velk::platform::MutexLock answer(s.line.oeLock);
    std::memcpy(out, s.line.oeData.data() + 1, 62);
    out[62] = 0;
    return s.line.oeData[0] + 1;
}

int CHusb_IO::ReaddiFlagsValue() {
    DeviceSlot* s = connectedSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    // During a playback the box reports its flags by itself, and a command would interrupt it.
    if (s->player.playActive.load() != 1) {
        const int sent = sendAndWait(deviceNumber, makeCommand(kReadDiFlags), kLimitNormal);
        if (sent != 1) {
            return sent;
        }
    }
    return static_cast<int>(s->line.diFlags.load());
}

int CHusb_IO::CheckCanNextCallIn() {
    // Every error result is negative, so has bit 26 set, and gives 0.
    return (static_cast<std::uint32_t>(ReaddiFlagsValue()) & kNextCallHeld) == 0 ? 1 : 0;
}
