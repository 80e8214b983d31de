/*
 * Answers the commands for the box's identity, flash and device number from the public fields that
 * SimBus sets and reads. A command's first byte picks the case, and the answer goes to the outbox
 * at once, as a packet whose byte 0 is the answer's kind. Three identity texts are enciphered on
 * the way out; the other values travel plain. Returning false leaves the command to the caller,
 * while true means it was taken, even if a flash packet is deliberately left unanswered.
 */
#include "Velk/sim/SimDeviceFirmware.h"

#include <algorithm>
#include <cstring>

#include "Velk/device/KeySettings.h"
#include "Velk/device/ReplyCipher.h"
#include "Velk/sim/SimFirmware.h"

namespace velk::sim {
namespace {

// Commands and the kinds the box answers them with.
enum : std::uint8_t {
    kReadQX_Type = 0x1B,             // kind 11: type byte
    kReadAdaptChar = 0x1C,           // kind 12: 16 enciphered bytes
    kReadManuSerial = 0x1D,          // kind 13: 16 enciphered bytes
    kReadModuleNmb = 0x1E,           // kind 14: 16 enciphered bytes
    kReadHSPInfo = 0x24,             // kind 18: 11 bytes
    kReadWritingInfoCounter = 0x26,  // kind 20: counter byte
    kReadADC01 = 0x2C,               // kind 23: converter word
    kReadSP_Sum = 0x30,              // kind 34: 5 bytes
    kReadADCModValue = 0x35,         // kind 35: three words
    kReadSTM32Temp = 0x37,           // kind 37: temperature byte
    kFlashData = 0x19,               // kind 10: result byte
    kDeviceNumberRecord = 0x33,      // kind 19: result byte
    kEchoA = 0xF8,                   // echoed whole, as kind 248
    kEchoB = 0xFB,                   // echoed whole, as kind 251
};

// Four packets of 60 bytes fill the 240-byte flash, and 4 leading bytes plus 60 of data fill one
// 64-byte packet.
constexpr std::size_t kFlashBytesPerPacket = 60;
constexpr std::size_t kFlashDataAt = 4;

// The parameter has room for N characters and the terminating zero, which is not copied. A literal
// of another length does not compile, so an edited identity text must keep its exact size.
template <std::size_t N>
std::array<std::uint8_t, N> bytesOf(const char (&text)[N + 1]) {
    std::array<std::uint8_t, N> bytes{};
    std::memcpy(bytes.data(), text, N);
    return bytes;
}

// The values a new box starts with; setIdentity replaces them all at once.
SimBus::Identity factoryIdentity() {
    SimBus::Identity id{};
    id.moduleNumber = bytesOf<16>("QXM-2014-0000017");
    id.manuSerial = bytesOf<16>("SN:0A31-77F0-C2E");
    id.adaptChar = bytesOf<16>("ADP/PSTN-EU/1.07");
    id.type = 4;
    id.writingInfoCounter = 3;
    id.temperature = 41;
    id.hspInfo = bytesOf<11>("HSP3.2.1407");
    id.spSum = {0x12, 0x34, 0x56, 0x78, 0x9A};
    id.adcModValues = {0x0123, 0x0456, 0x0789};
    id.adc01 = 0x0A1B;
    return id;
}

// A status packet of kind carrying count bytes from byte 1 on.
Packet answer(std::uint8_t kind, const std::uint8_t* bytes, std::size_t count) {
    // Bytes after the copied ones stay zero. count must leave room for the kind byte, so at most
    // 63.
    Packet packet{};
    packet[0] = kind;
    std::copy_n(bytes, count, packet.begin() + 1);
    return packet;
}

Packet answer(std::uint8_t kind, std::initializer_list<std::uint8_t> bytes) {
    return answer(kind, bytes.begin(), bytes.size());
}

template <std::size_t N>
Packet answer(std::uint8_t kind, const std::array<std::uint8_t, N>& bytes) {
    return answer(kind, bytes.data(), N);
}

// Words go out low byte first: 0x0A1B is sent as 0x1B, then 0x0A.
std::uint8_t lowByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word);
}

std::uint8_t highByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

SimDeviceFirmware::SimDeviceFirmware() : identity(factoryIdentity()) {}

// Enciphers the 16 bytes into packet bytes 1 to 16. The kind in byte 0 stays plain, so the host
// can tell the answers apart before deciphering.
Packet SimDeviceFirmware::identityAnswer(std::uint8_t kind,
                                         const std::array<std::uint8_t, 16>& plain) const {
    // A box holds its own key: with unusable settings on the host it still has the built-in one.
    const device::KeySettings settings =
        device::keySettings().value_or(device::builtInKeySettings());
    device::KeySchedule schedule;
    device::expandKey(settings.deviceKey.data(), settings.multiplier, schedule);
    Packet packet{};
    packet[0] = kind;
    device::cipherBlocks(plain.data(), packet.data() + 1, static_cast<std::int32_t>(plain.size()),
                         schedule);
    return packet;
}

bool SimDeviceFirmware::writeFlash(const Packet& command, SimOutbox& out) {
    const int number = command[1];
    // Number 4 would start at byte 240, just past the flash, so this check also guards the copy
    // below. An empty unansweredFlashPacket equals no number, so by default packets 0 to 3 are all
    // answered. A packet left unanswered is not stored either.
    if (number >= 4 || unansweredFlashPacket == number) {
        return true;  // taken, and left unanswered
    }
    // Packet 2, for example, fills flash bytes 120 to 179.
    std::copy_n(command.begin() + kFlashDataAt, kFlashBytesPerPacket,
                flash.begin() + kFlashBytesPerPacket * number);
    // The data is stored whatever flashResult says, so a test can report a failure code and still
    // read the bytes back.
    out.sendNow(answer(10, {flashResult}));
    return true;
}

bool SimDeviceFirmware::command(const Packet& command, SimOutbox& out) {
    const SimBus::Identity& id = identity;
    switch (command[0]) {
        case kReadQX_Type:
            out.sendNow(answer(11, {id.type}));
            return true;
        case kReadAdaptChar:
            out.sendNow(identityAnswer(12, id.adaptChar));
            return true;
        case kReadManuSerial:
            out.sendNow(identityAnswer(13, id.manuSerial));
            return true;
        case kReadModuleNmb:
            out.sendNow(identityAnswer(14, id.moduleNumber));
            return true;
        case kReadHSPInfo:
            out.sendNow(answer(18, id.hspInfo));
            return true;
        case kReadWritingInfoCounter:
            out.sendNow(answer(20, {id.writingInfoCounter}));
            return true;
        case kReadADC01:
            out.sendNow(answer(23, {lowByte(id.adc01), highByte(id.adc01)}));
            return true;
        case kReadSP_Sum:
            out.sendNow(answer(34, id.spSum));
            return true;
        case kReadADCModValue: {
            const auto& v = id.adcModValues;
            out.sendNow(answer(35, {lowByte(v[0]), highByte(v[0]), lowByte(v[1]), highByte(v[1]),
                                    lowByte(v[2]), highByte(v[2])}));
            return true;
        }
        case kReadSTM32Temp:
            out.sendNow(answer(37, {id.temperature}));
            return true;
        case kFlashData:
            return writeFlash(command, out);
        case kDeviceNumberRecord:
            // The record is command bytes 1 to 18. Its answer shares flashResult with the flash
            // packets, so setting that affects both.
            std::copy_n(command.begin() + 1, deviceNumberRecord.size(), deviceNumberRecord.begin());
            out.sendNow(answer(19, {flashResult}));
            return true;
        case kEchoA:
        case kEchoB:
            // The command goes back unchanged, so its own first byte serves as the answer's kind.
            out.sendNow(command);
            return true;
        default:
            return false;
    }
}

// This part sends nothing by itself, so it never asks to be woken.
std::optional<std::uint64_t> SimDeviceFirmware::pump(SimOutbox&) {
    return std::nullopt;
}

// Identity, flash and device number survive unplugging, as a real box's flash does.
void SimDeviceFirmware::unplugged() {}

}  // namespace velk::sim
