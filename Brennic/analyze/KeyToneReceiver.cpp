/*
 * Collects key tones from spandsp's callback, which runs inside feed() and stamps each start and
 * end with the end time of the step being fed.
 */
#include "Brennic/analyze/KeyToneReceiver.h"

extern "C" {
#include <spandsp.h>
}

namespace brennic::analyze {

KeyToneReceiver::KeyToneReceiver() {
    rx_ = dtmf_rx_init(nullptr, nullptr, nullptr);
    // The callback gets this object's address, so it must not move; copying is deleted in the
    // header.
    dtmf_rx_set_realtime_callback(rx_, &KeyToneReceiver::onTone, this);
}

KeyToneReceiver::~KeyToneReceiver() {
    dtmf_rx_free(rx_);
}

// Called inside dtmf_rx: a key code when a tone begins, 0 when it ends.
void KeyToneReceiver::onTone(void* self, int code, int /*level*/, int /*delay*/) {
    auto* receiver = static_cast<KeyToneReceiver*>(self);
    if (code != 0) {
        // The end is provisional until the tone's 0 arrives or finish() closes it.
        receiver->tones_.push_back({receiver->time_, receiver->time_, static_cast<char>(code)});
        receiver->sounding_ = true;
    } else if (receiver->sounding_) {
        receiver->tones_.back().end = receiver->time_;
        receiver->sounding_ = false;
    }
}

void KeyToneReceiver::feed(std::span<const std::int16_t> samples, double endTime) {
    time_ = endTime;
    dtmf_rx(rx_, samples.data(), static_cast<int>(samples.size()));
}

std::vector<KeyTone> KeyToneReceiver::finish(double endTime) {
    if (sounding_) {
        tones_.back().end = endTime;
        sounding_ = false;
    }
    return tones_;
}

}  // namespace brennic::analyze
