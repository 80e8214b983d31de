#pragma once
// Caller identification through spandsp's ADSI receivers: one for Bell 202 FSK, one for V.23
// FSK and one for the DTMF forms, all fed the same samples.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Brennic/analyze/Report.h"

namespace brennic::analyze {

// One message as the receivers heard it. The two FSK receivers each decode the other's
// modulation as well (their tones lie 100 Hz apart), so which of them decoded a message is
// a hint, not a verdict; the tones measured on the line settle it (see LineTones).
struct HeardCallerId {
    CallerId id;  // end time, form, fields and checksum; start is still the end time
    bool byBell202Receiver = false;
    bool byV23Receiver = false;
};

class CallerIdReceiver {
public:
    CallerIdReceiver();
    ~CallerIdReceiver();
    CallerIdReceiver(const CallerIdReceiver&) = delete;
    CallerIdReceiver& operator=(const CallerIdReceiver&) = delete;

    // Samples that end at the given time in the recording.
    void feed(std::span<const std::int16_t> samples, double endTime);

    // Starts the receivers afresh after a stretch of quiet line that they were not fed, so
    // that no half-received message waits across it for its end.
    void restart();

    // Every message heard, in time order, the two FSK receivers' reports of one message merged.
    std::vector<HeardCallerId> messages() const;

    struct Receivers;

private:
    std::unique_ptr<Receivers> receivers_;
};

}  // namespace brennic::analyze
