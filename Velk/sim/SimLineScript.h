// The simulated line's scripted events as data: an incoming call on the box's timeline, what
// the line carries at each moment and what the box reports about it. The line's audio is made
// from the same timeline, so that what a recording holds and what the status pipe said agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Velk/sim/SimBus.h"

namespace velk::sim {

// How the caller's identity reaches the box, or that the box could not receive it.
enum class SimBus::CallerIdForm : int {
    Single = 0,    // FSK single data message 0x04: date and time, then the number
    Multiple = 1,  // FSK multiple data message 0x80: parameters, the number in type 2
    Dtmf = 2,      // DTMF digits framed by 'A' and 'C', before the first ring
    Failed = 3,    // a signal the box could not decode
};

// How the exchange sends caller identification where the call's form leaves it open: the FSK
// modulation, and the characters around the digits of the DTMF form.
enum class SimBus::FskModulation : int {
    Bell202 = 0,  // 1200 Hz mark, 2200 Hz space
    V23 = 1,      // 1300 Hz mark, 2100 Hz space
};
enum class SimBus::DtmfFrame : int {
    AToC = 0,     // A<digits>C
    AToHash = 1,  // A<digits>#
    DToC = 2,     // D<digits>C
    ToHash = 3,   // <digits>#
};

// The status packet kinds that carry key codes.
enum class SimBus::KeyForm : int {
    Single = 0,   // kind 7, one code a packet
    Triple = 1,   // kind 209, three codes a packet, a short last packet padded with code 0
    Flagged = 2,  // kind 9 sub-kind 0xD1, with the flag word, one code a packet
};

struct SimBus::ScriptedCall {
    // NextCallReady is no signal on the line: the box lets the next call in again.
    enum class Signal { Ring, CallerId, HangUp, NextCallReady };
    struct Event {
        Signal signal;
        std::uint64_t startMs;     // clock time at which the signal starts on the line
        std::uint32_t durationMs;  // its length on the line; 0 for the events without signal
        std::uint64_t reportMs;    // clock time at which the box reports it
        std::optional<Packet> report;
    };

    std::string number;
    CallerIdForm form = CallerIdForm::Single;
    FskModulation modulation = FskModulation::Bell202;  // of the FSK forms
    // What the line carries as caller identification: for FSK the message type, length, body
    // and checksum; for DTMF the characters. A failed reception carries a single message
    // whose checksum is wrong, so that the box rejects it.
    std::vector<std::uint8_t> callerSignal;
    // In the order of their start on the line.
    std::vector<Event> events;
    std::uint64_t endMs() const { return events.empty() ? 0 : events.back().reportMs; }
};

// The ringing of an incoming call: bursts of onMs every onMs + offMs, count of them before the
// caller hangs up. FSK caller identification sounds kCallerIdAfterRingMs after the first burst,
// inside the pause, so the pause holds the longest message: kMinRingOffMs.
struct SimBus::RingCadence {
    std::uint32_t onMs = 2000;
    std::uint32_t offMs = 4000;
    std::uint32_t count = 2;
};
inline constexpr std::uint32_t kCallerIdAfterRingMs = 500;
inline constexpr std::uint32_t kMinRingOffMs = 1500;
inline constexpr std::uint32_t kMaxRings = 10;

// How long the signals last on the line. FSK: 1200 baud, channel seizure (300 alternating
// bits) and marks (180 bits) before the message, 10 bits a byte. DTMF, for caller
// identification and for keys alike: 70 ms of tone and 70 ms of pause a character.
inline constexpr std::uint32_t kFskBaud = 1200;
inline constexpr std::uint32_t kFskSeizureBits = 300;
inline constexpr std::uint32_t kFskMarkBits = 180;
inline constexpr std::uint32_t kFskBitsPerByte = 10;
inline constexpr std::uint64_t fskBits(std::size_t messageBytes) {
    return kFskSeizureBits + kFskMarkBits + std::uint64_t{kFskBitsPerByte} * messageBytes;
}
inline constexpr std::uint32_t kDtmfToneMs = 70;
inline constexpr std::uint32_t kDtmfCharacterMs = 140;

// 450 Hz tone on the line while it is off hook with a tone cadence set: from startMs, at step
// firstStep of the cadence, until endMs (none: still on). The even steps sound, the odd ones
// are pauses, as the box reports them.
struct ToneSpan {
    std::uint64_t startMs = 0;
    std::optional<std::uint64_t> endMs;
    std::vector<std::uint32_t> cadence;
    std::size_t firstStep = 0;
};

// A key pressed on the line: its DTMF tone sounds for kDtmfToneMs from startMs.
struct KeyPress {
    std::uint64_t startMs = 0;
    std::uint8_t code = 0;  // the box's key code
};

}  // namespace velk::sim
