#pragma once
// Turns what the receivers heard into the report's events: caller identification placed in
// time and named by its modulation, rings and caller identification grouped into calls, 450 Hz
// bursts into runs of busy tone, and the on and off times of each.

#include <vector>

#include "Brennic/analyze/CallerIdReceiver.h"
#include "Brennic/analyze/LineTones.h"
#include "Brennic/analyze/Report.h"

namespace brennic::analyze {

// Rings and caller identification further apart than this belong to different calls: longer
// than any ring cadence's silence (4 to 6 s).
constexpr double kCallGapSeconds = 8;
// 450 Hz bursts further apart than this belong to different runs.
constexpr double kToneRunGapSeconds = 3;
// A run of 450 Hz bursts that are on for less than this on average is busy tone (350 ms to
// 500 ms on); longer bursts are dial tone or ring-back.
constexpr double kBusyMaxOnSeconds = 1;

Cadence cadenceOf(const std::vector<Burst>& bursts);

// Gives each message its modulation (from the mark tone before it) and its start (the first
// sound of its transmission); takes the key tones that carried a DTMF message out of keyTones.
std::vector<CallerId> placeCallerIds(const std::vector<HeardCallerId>& heard,
                                     const LineTones& tones, std::vector<KeyTone>& keyTones);

std::vector<Call> groupCalls(const std::vector<Burst>& rings, std::vector<CallerId> callerIds);
std::vector<ToneRun> groupToneRuns(const std::vector<Burst>& bursts);

}  // namespace brennic::analyze
