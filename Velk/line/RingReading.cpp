/*
 * Takes entries from the slot's tone and key-code rings through each ring's out and in positions,
 * handing values to the caller only after a take succeeds.
 */
#include "Velk/line/RingReading.h"

namespace velk::line {

bool takeTonePair(transport::DeviceSlot& s, unsigned short* out) {
    std::uint16_t pair[2];
    if (!s.line.toneRing.take(s.line.toneOut, s.line.toneIn, pair)) {
        return false;
    }
    out[0] = pair[0];
    out[1] = pair[1];
    return true;
}

void emptyToneRing(transport::DeviceSlot& s) {
    // Equal positions leave nothing to take; old pairs are not wiped.
    s.line.toneOut.store(0);
    s.line.toneIn.store(0);
}

bool takeKeyCode(transport::DeviceSlot& s, std::uint8_t& code) {
    std::uint8_t taken[1];
    if (!s.line.dtmfRing.take(s.line.dtmfOut, s.line.dtmfIn, taken)) {
        return false;
    }
    code = taken[0];
    return true;
}

}  // namespace velk::line
