// Dialling and call progress: the dial command, and the tone, busy, pick-up and key reports
// the reader keeps for the application.
#include "Velk/line/Dialling.h"

#include <array>
#include <cstring>
#include <mutex>

#include "Velk/Velk.h"
#include "Velk/line/ConnectedSlot.h"
#include "Velk/line/PacketArguments.h"
#include "Velk/line/RingReading.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"

using namespace velk::transport;
using velk::line::connectedSlot;
using velk::line::low8;

namespace velk::line {

std::uint8_t digitCode(char c) {
    // Read as a signed character: everything from 0x80 on has no code.
    const int v = static_cast<signed char>(c);
    if (v >= '1' && v <= '9') {
        return static_cast<std::uint8_t>(v - '0');
    }
    if (v == '0') {
        return 10;
    }
    if (v == '*') {
        return 11;
    }
    if (v == '#') {
        return 12;
    }
    if (v >= 'A' && v <= 'L') {
        return static_cast<std::uint8_t>(13 + (v - 'A'));
    }
    if (v >= 'a' && v <= 'l') {
        return static_cast<std::uint8_t>(13 + (v - 'a'));
    }
    if (v >= 0x31 && v <= 0x7F) {
        return static_cast<std::uint8_t>(v & 0x0F);
    }
    return 0;
}

namespace {

constexpr std::size_t kFirstPosition = 22;

}  // namespace

CommandPacket dialPacket(const char* text, std::size_t maxCharacters, int p1, int p2, int p3,
                         std::size_t& positions) {
    static_assert(kFirstPosition + kDialPositions <= kPacketSize);
    const std::size_t limit = maxCharacters < kDialPositions ? maxCharacters : kDialPositions;
    std::size_t count = 0;
    std::uint8_t codes[kDialPositions] = {};
    while (count < limit && text[count] != 0) {
        codes[count] = digitCode(text[count]);
        ++count;
    }
    CommandPacket packet =
        makeCommand(kDial, {static_cast<std::uint8_t>(count), low8(p3), low8(p1), low8(p2), 1});
    std::memcpy(packet.data() + kFirstPosition, codes, count);
    positions = count;
    return packet;
}

}  // namespace velk::line

namespace {

// The dial text DialNmbCStr keeps has room for 40 characters and a zero.
constexpr std::size_t kDialTextBytes = std::tuple_size_v<decltype(LineState::dialText)>;
constexpr std::size_t kDialTextCharacters = kDialTextBytes - 1;

// Dials at most maxCharacters of text on a connected device whose line is off hook.
int dial(int device, const char* text, std::size_t maxCharacters) {
    DeviceSlot* s = connectedSlot(device);
    if (s == nullptr) {
        return kNotConnected;
    }
    if (!hasBits(*s, TS_OFFHOOK)) {
        return kPrecondition;
    }
    std::size_t positions = 0;
    const CommandPacket packet =
        velk::line::dialPacket(text, maxCharacters, s->line.dialPara1.load(),
                               s->line.dialPara2.load(), s->line.dialPara3.load(), positions);
    if (positions == 0) {
        return kEmpty;
    }
    return sendAndWait(device, packet, kLimitLong);
}

// Keeps the number in the slot's dial text, cut to its room, and hands back a copy to dial
// from, so that a second caller cannot change it under the dial.
void keepDialText(DeviceSlot& s, const char* number, char (&copy)[kDialTextBytes]) {
    velk::platform::MutexLock guard(s.line.dialTextLock);
    std::strncpy(s.line.dialText.data(), number, kDialTextCharacters);
    s.line.dialText[kDialTextCharacters] = 0;
    std::memcpy(copy, s.line.dialText.data(), sizeof copy);
}

// Takes up to maxCodes key codes into out[0 ..] and puts a zero after them at out[maxCodes];
// a position for which no code waits keeps its value. -4 when none waits at all.
int takeKeyCodes(int device, unsigned char* out, int maxCodes) {
    DeviceSlot* s = connectedSlot(device);
    if (s == nullptr) {
        return kNotConnected;
    }
    if (out == nullptr) {
        return kEmpty;
    }
    std::uint8_t code = 0;
    if (!velk::line::takeKeyCode(*s, code)) {
        return kNoKeyCode;
    }
    out[0] = code;
    for (int position = 1; position < maxCodes && velk::line::takeKeyCode(*s, code); ++position) {
        out[position] = code;
    }
    out[maxCodes] = 0;
    return 1;
}

}  // namespace

int CHusb_IO::DialNmb(const char* number) {
    return dial(deviceNumber, number != nullptr ? number : "", velk::line::kDialPositions);
}

int CHusb_IO::DialNmbCStr(const char* number) {
    // An empty number is refused before anything else is looked at.
    if (number == nullptr || number[0] == 0) {
        return kEmpty;
    }
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    char text[kDialTextBytes];
    keepDialText(*s, number, text);
    return dial(deviceNumber, text, kDialTextCharacters);
}

int CHusb_IO::SetDialPara(int p1, int p2, int p3) {
    if (DeviceSlot* s = findSlot(deviceNumber)) {
        s->line.dialPara1.store(p1);
        s->line.dialPara2.store(p2);
        s->line.dialPara3.store(p3);
    }
    return 1;
}

int CHusb_IO::SetDialParaToQX(int a, int b, int c) {
    return sendAndWait(deviceNumber, makeCommand(kDialParaToBox, {low8(a), low8(b), low8(c)}),
                       kLimitNormal);
}

int CHusb_IO::SetContinueReturn450Hz(int value) {
    DeviceSlot* s = connectedSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    // Before the command, and standing even when it fails: the tones and the pick-up that
    // count are those heard after it.
    clearBits(*s, TS_CALLED_PICKUP);
    velk::line::emptyToneRing(*s);
    return sendAndWait(deviceNumber, makeCommand(kContinue450Hz, {low8(value)}), kLimitNormal);
}

int CHusb_IO::Get450HzRecd(unsigned short* out) {
    DeviceSlot* s = connectedSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    return out != nullptr && velk::line::takeTonePair(*s, out) ? 1 : kEmpty;
}

int CHusb_IO::ReadBusyBit() {
    DeviceSlot* s = findSlot(deviceNumber);
    return s != nullptr && takeBits(*s, TS_BUSY_TONE) ? 1 : 0;
}

void CHusb_IO::ClearBusyCheckBit() {
    if (DeviceSlot* s = findSlot(deviceNumber)) {
        clearBits(*s, TS_BUSY_TONE);
    }
}

int CHusb_IO::GetCalledPickUpStatus() {
    DeviceSlot* s = connectedSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    return takeBits(*s, TS_CALLED_PICKUP) ? 1 : 0;
}

int CHusb_IO::GetDTMFCode(unsigned char* out) {
    return takeKeyCodes(deviceNumber, out, 1);
}

int CHusb_IO::TestTool_GetDTMFCode(unsigned char* out) {
    return takeKeyCodes(deviceNumber, out, 3);
}
