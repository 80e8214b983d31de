#include "Velk/line/RingReading.h"

namespace velk::line {
namespace {

constexpr int kRingEntries = 30;

template <typename Index>
Index advanced(Index at) {
    return static_cast<Index>((at + 1) % kRingEntries);
}

}  // namespace

// Each entry is taken before the read index moves past it: the writer stores before it
// advances, so what lies between the two indexes is always written.
bool takeTonePair(transport::DeviceSlot& s, unsigned short* out) {
    std::uint16_t at = s.toneOut.load();
    if (at == s.toneIn.load()) {
        return false;
    }
    out[0] = s.toneRing[at].load();
    at = advanced(at);
    out[1] = s.toneRing[at].load();
    s.toneOut.store(advanced(at));
    return true;
}

void emptyToneRing(transport::DeviceSlot& s) {
    s.toneOut.store(0);
    s.toneIn.store(0);
}

bool takeKeyCode(transport::DeviceSlot& s, std::uint8_t& code) {
    const std::uint8_t at = s.dtmfOut.load();
    if (at == s.dtmfIn.load()) {
        return false;
    }
    code = s.dtmfRing[at].load();
    s.dtmfOut.store(advanced(at));
    return true;
}

}  // namespace velk::line
