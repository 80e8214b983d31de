// The box's audio path settings: one command with one parameter byte each. The library keeps
// none of them; it sends them and waits for the box to take them.
#include "Velk/Velk.h"
#include "Velk/line/PacketArguments.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/CommandCode.h"

using namespace velk::transport;
using velk::line::low8;
using velk::line::onOff;

namespace {

// The box takes detection levels from 1 to 112; negative values pass as their low 8 bits.
constexpr int kDetectMax = 112;

std::uint8_t detectionLevel(int value) {
    if (value == 0) {
        return 1;
    }
    return value > kDetectMax ? kDetectMax : low8(value);
}

}  // namespace

int CHusb_IO::SetAmp(int level) {
    return sendAndWait(deviceNumber, makeCommand(kAmp, {low8(level)}), kLimitShort);
}

int CHusb_IO::IfMute(int on) {
    return sendAndWait(deviceNumber, makeCommand(kMute, {onOff(on)}), kLimitNormal);
}

int CHusb_IO::IfMicOut(int on) {
    return sendAndWait(deviceNumber, makeCommand(kMicOut, {onOff(on)}), kLimitNormal);
}

int CHusb_IO::GetLine_Mic(int select) {
    return sendAndWait(deviceNumber, makeCommand(kLineOrMic, {onOff(select)}), kLimitNormal);
}

int CHusb_IO::SetDetectSoundValue(int value) {
    return sendAndWait(deviceNumber, makeCommand(kDetectSound, {detectionLevel(value)}),
                       kLimitShort);
}
