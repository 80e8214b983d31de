// The simulated line's scripted events as data: an incoming call on the box's timeline, what
// the line carries at each moment and what the box reports about it. The line's audio is made
// from the same timeline, so that what a recording holds and what the status pipe said agree.
#pragma once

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
    // What the line carries as caller identification: for FSK the message type, length, body
    // and checksum; for DTMF the characters. A failed reception carries a single message
    // whose checksum is wrong, so that the box rejects it.
    std::vector<std::uint8_t> callerSignal;
    // In the order of their start on the line.
    std::vector<Event> events;
    std::uint64_t endMs() const { return events.empty() ? 0 : events.back().reportMs; }
};

}  // namespace velk::sim
