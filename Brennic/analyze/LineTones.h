#pragma once
// Measures the line in 20 ms frames: level, ringing, the 450 Hz tone, and the steady mark tone
// that opens an FSK message (1200 Hz for Bell 202, 1300 Hz for V.23). Frames of one kind in a
// row become bursts, with their start and end to within a frame.

#include <cstdint>
#include <span>
#include <vector>

#include "Brennic/analyze/Report.h"

namespace brennic::analyze {

class LineTones {
public:
    static constexpr int kFrameSamples = 160;  // 20 ms at 8000 Hz

    enum Kind { ring, tone450, bell202Mark, v23Mark, active, kindCount };

    LineTones();

    // The next samples of the recording, in order; any count.
    void feed(std::span<const std::int16_t> samples);
    // Closes the bursts still open at the end of the recording.
    void finish();

    const std::vector<Burst>& bursts(Kind kind) const { return bursts_[kind]; }
    SignalLevel level() const;
    // Whether the last whole frame held any signal worth decoding.
    bool lastFrameActive() const { return lastActive_; }

private:
    struct Run {
        bool open = false;
        double start = 0;
        int quietFrames = 0;
        double energy = 0;
        std::int64_t samples = 0;
    };

    void frame();
    void track(Kind kind, bool present, double frameStart, double frameEnergy);

    std::vector<Burst> bursts_[kindCount];
    Run runs_[kindCount];
    std::int16_t pending_[kFrameSamples] = {};
    int pendingCount_ = 0;
    std::int64_t frames_ = 0;
    bool lastActive_ = false;

    // DC blocker and low-pass (ringing band) state.
    double dcIn_ = 0, dcOut_ = 0;
    double lpX1_ = 0, lpX2_ = 0, lpY1_ = 0, lpY2_ = 0;

    double totalEnergy_ = 0;
    double activeEnergy_ = 0;
    std::int64_t totalSamples_ = 0;
    std::int64_t activeSamples_ = 0;
    int peak_ = 0;
};

// dBm0 of a mean square of 16-bit samples.
double dbm0(double meanSquare);

}  // namespace brennic::analyze
