// Decoding of the status packets the box sends on the status pipe.
#pragma once

#include <cstdint>

#include "Velk/transport/DeviceSlot.h"

namespace velk::transport {

// Status packet kinds with a meaning of their own.
enum StatusKind : std::uint8_t {
    KIND_EVENT_03 = 3,
    KIND_CALLER_DATA = 4,
    KIND_TONES = 5,
    KIND_EVENT_06 = 6,
    KIND_KEY = 7,
    KIND_DI_FLAGS = 8,
    KIND_PLAY_REQUEST = 9,
    KIND_CALLER_STAMP = 22,
    KIND_CALLED_PICKUP = 25,
    KIND_CALL_IN = 33,
    KIND_HOOK_EVENT = 0xD0,
    KIND_KEYS = 0xD1,
    KIND_ECHO_A = 0xF8,
    KIND_ECHO_B = 0xFB,
};

// Whether a packet of this kind completes the outstanding command.
bool completesCommand(std::uint8_t kind);

// Stores what one 64-byte packet carries into the slot and the status word. A caller-number
// packet's acknowledgement is left owed to the writer: the decode never waits.
void decodeStatusPacket(DeviceSlot& s, const std::uint8_t* packet);

// One hook-and-event record: record kind, value or flag byte, mode byte.
void applyHookEventRecord(DeviceSlot& s, const std::uint8_t* record);

// Appends a key code to the ring; old codes are overwritten when the reading side lags. The
// only writer of the key ring: the reader and the recorder (key bytes of sound packets) both
// push through it, so that their store-and-advance steps never interleave.
void pushKeyCode(DeviceSlot& s, std::uint8_t code);

}  // namespace velk::transport
