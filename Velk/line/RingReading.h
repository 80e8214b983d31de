// The reading side of the tone and key-code rings. The reader and the recorder fill them
// (StatusDecoder's pushKeyCode and tone pairs); these are the only places that take from them.
#pragma once

#include <cstdint>

#include "Velk/transport/DeviceSlot.h"

namespace velk::line {

// Takes the oldest tone pair: its first value into out[0], its second into out[1]. False,
// with out untouched, when the ring is empty.
bool takeTonePair(transport::DeviceSlot& s, unsigned short* out);

// Empties the tone ring.
void emptyToneRing(transport::DeviceSlot& s);

// Takes the oldest key code; false, with code untouched, when the ring is empty.
bool takeKeyCode(transport::DeviceSlot& s, std::uint8_t& code);

}  // namespace velk::line
