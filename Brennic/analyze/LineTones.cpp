#include "Brennic/analyze/LineTones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace brennic::analyze {

namespace {

constexpr double kSampleRate = 8000;
constexpr double kFrameSeconds = LineTones::kFrameSamples / kSampleRate;

// A 0 dBm0 sine has this RMS value in 16-bit samples: the full-scale sine of G.711 (amplitude
// 32256 after decoding) is +3.14 dBm0.
const double kZeroDbm0Rms = 32256.0 / std::numbers::sqrt2 / std::pow(10.0, 3.14 / 20);

// Below this a frame is taken as quiet line: well under the weakest caller identification
// (-40 dBm0 or so) and ringing a line carries, well over the idle noise of A-law.
constexpr double kActiveDbm0 = -50;
// Share of a frame's energy that must lie in one tone (or in the ringing band) for the frame to
// count as that tone. A 20 ms frame of one steady tone scores close to 1; FSK data, DTMF pairs
// and speech stay well below.
constexpr double kTonePurity = 0.6;
constexpr double kMarkPurity = 0.7;
// Ringing lies at 16 to 60 Hz; its harmonics (a clipped ring) stay under this low-pass.
constexpr double kRingBandHz = 150;
// A burst survives this many frames of something else inside it (a click, a clipped cycle).
constexpr int kBridgeFrames = 1;
// Shorter runs are not bursts.
constexpr int kMinimumFrames = 2;

struct Biquad {
    double b0, b1, b2, a1, a2;
};

// Butterworth low-pass (RBJ's cookbook form).
Biquad lowPass(double cutoffHz) {
    const double w = 2 * std::numbers::pi * cutoffHz / kSampleRate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;  // sin(w) / 2Q, Q = 1/sqrt(2)
    const double cosw = std::cos(w);
    const double a0 = 1 + alpha;
    return {(1 - cosw) / 2 / a0, (1 - cosw) / a0, (1 - cosw) / 2 / a0, -2 * cosw / a0,
            (1 - alpha) / a0};
}
const Biquad kRingFilter = lowPass(kRingBandHz);

// Power of one frequency in a frame, scaled so that a steady sine filling the frame gives the
// frame's whole energy.
double tonePower(const double* x, int n, double hz) {
    const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / kSampleRate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * power / n;
}

}  // namespace

double dbm0(double meanSquare) {
    if (meanSquare <= 0) {
        return -99;
    }
    return std::max(-99.0, 10 * std::log10(meanSquare / (kZeroDbm0Rms * kZeroDbm0Rms)));
}

LineTones::LineTones() = default;

void LineTones::feed(std::span<const std::int16_t> samples) {
    for (std::int16_t s : samples) {
        pending_[pendingCount_++] = s;
        if (pendingCount_ == kFrameSamples) {
            frame();
            pendingCount_ = 0;
        }
    }
}

void LineTones::frame() {
    double x[kFrameSamples];
    double energy = 0;
    double ringEnergy = 0;
    const Biquad& f = kRingFilter;
    for (int i = 0; i < kFrameSamples; ++i) {
        x[i] = pending_[i];
        peak_ = std::max(peak_, std::abs(static_cast<int>(pending_[i])));
        energy += x[i] * x[i];
        // The ringing band is measured behind a DC blocker (pole at 0.995, about 6 Hz), so that
        // an offset is not taken for ringing. The blocker's slow tail stays out of the frame's
        // energy, which would otherwise draw each ring out by 100 ms.
        dcOut_ = x[i] - dcIn_ + 0.995 * dcOut_;
        dcIn_ = x[i];
        const double y = f.b0 * dcOut_ + f.b1 * lpX1_ + f.b2 * lpX2_ - f.a1 * lpY1_ - f.a2 * lpY2_;
        lpX2_ = lpX1_;
        lpX1_ = dcOut_;
        lpY2_ = lpY1_;
        lpY1_ = y;
        ringEnergy += y * y;
    }
    const double start = static_cast<double>(frames_) * kFrameSeconds;
    ++frames_;
    totalEnergy_ += energy;
    totalSamples_ += kFrameSamples;

    const bool isActive = dbm0(energy / kFrameSamples) > kActiveDbm0;
    lastActive_ = isActive;
    bool isRing = false, is450 = false, isBell = false, isV23 = false;
    if (isActive) {
        activeEnergy_ += energy;
        activeSamples_ += kFrameSamples;
        isRing = ringEnergy > kTonePurity * energy;
        is450 = tonePower(x, kFrameSamples, 450) > kTonePurity * energy;
        isBell = tonePower(x, kFrameSamples, 1200) > kMarkPurity * energy;
        isV23 = !isBell && tonePower(x, kFrameSamples, 1300) > kMarkPurity * energy;
    }
    track(active, isActive, start, energy);
    track(ring, isRing, start, energy);
    track(tone450, is450, start, energy);
    track(bell202Mark, isBell, start, energy);
    track(v23Mark, isV23, start, energy);
}

void LineTones::track(Kind kind, bool present, double frameStart, double frameEnergy) {
    Run& run = runs_[kind];
    if (present) {
        if (!run.open) {
            run = Run{true, frameStart, 0, 0, 0};
        }
        run.quietFrames = 0;
        run.energy += frameEnergy;
        run.samples += kFrameSamples;
        return;
    }
    if (!run.open) {
        return;
    }
    if (++run.quietFrames <= kBridgeFrames) {
        return;
    }
    const double end = frameStart - (run.quietFrames - 1) * kFrameSeconds;
    if (run.samples >= kMinimumFrames * kFrameSamples) {
        bursts_[kind].push_back(
            {run.start, end, dbm0(run.energy / static_cast<double>(run.samples))});
    }
    run.open = false;
}

void LineTones::finish() {
    const double end = static_cast<double>(frames_) * kFrameSeconds;
    for (int k = 0; k < kindCount; ++k) {
        Run& run = runs_[k];
        if (run.open && run.samples >= kMinimumFrames * kFrameSamples) {
            bursts_[k].push_back({run.start, end - run.quietFrames * kFrameSeconds,
                                  dbm0(run.energy / static_cast<double>(run.samples))});
        }
        run.open = false;
    }
}

SignalLevel LineTones::level() const {
    SignalLevel level;
    if (totalSamples_ > 0) {
        level.rmsDbm0 = dbm0(totalEnergy_ / static_cast<double>(totalSamples_));
    }
    if (activeSamples_ > 0) {
        level.activeRmsDbm0 = dbm0(activeEnergy_ / static_cast<double>(activeSamples_));
    }
    // A sine whose amplitude is the peak sample has a mean square of peak^2 / 2.
    level.peakDbm0 = dbm0(static_cast<double>(peak_) * peak_ / 2);
    level.activeSeconds = static_cast<double>(activeSamples_) / kSampleRate;
    return level;
}

}  // namespace brennic::analyze
