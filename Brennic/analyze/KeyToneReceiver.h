#pragma once
// Key tones (DTMF) through spandsp's DTMF receiver, with the time each one starts and ends.

#include <cstdint>
#include <span>
#include <vector>

#include "Brennic/analyze/Report.h"

struct dtmf_rx_state_s;

namespace brennic::analyze {

class KeyToneReceiver {
public:
    KeyToneReceiver();
    ~KeyToneReceiver();
    KeyToneReceiver(const KeyToneReceiver&) = delete;
    KeyToneReceiver& operator=(const KeyToneReceiver&) = delete;

    // Samples that end at the given time in the recording.
    void feed(std::span<const std::int16_t> samples, double endTime);
    // Every key heard, in time order; a key still sounding at the end ends there.
    std::vector<KeyTone> finish(double endTime);

private:
    static void onTone(void* self, int code, int level, int delay);

    dtmf_rx_state_s* rx_ = nullptr;
    std::vector<KeyTone> tones_;
    bool sounding_ = false;
    double time_ = 0;
};

}  // namespace brennic::analyze
