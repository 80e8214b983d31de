#include "Brennic/analyze/Overview.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "Brennic/analyze/LineTones.h"

namespace brennic::analyze {

namespace {

// FFTW's planner is not reentrant; plans are made and destroyed under this lock. Executing a
// plan needs no lock.
std::mutex plannerLock;

// Spectra averaged into one column at most: enough for a steady picture of a long recording,
// few enough that the spectra cost little beside the decoders.
constexpr int kMaxSpectraPerColumn = 8;

}  // namespace

struct Overview::Fft {
    double* in;
    fftw_complex* out;
    fftw_plan plan;
    double window[kFftSize];

    Fft() {
        std::lock_guard lock(plannerLock);
        in = fftw_alloc_real(kFftSize);
        out = fftw_alloc_complex(kFftSize / 2 + 1);
        plan = fftw_plan_dft_r2c_1d(kFftSize, in, out, FFTW_ESTIMATE);
        for (int i = 0; i < kFftSize; ++i) {
            window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize);  // Hann
        }
    }
    ~Fft() {
        std::lock_guard lock(plannerLock);
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
};

Overview::Overview(int columns, std::int64_t frames)
    : columns_(static_cast<int>(std::clamp<std::int64_t>(frames, 1, columns))),
      samplesPerColumn_((std::max<std::int64_t>(frames, 1) + columns_ - 1) / columns_),
      spectraPerColumn_(static_cast<int>(
          std::clamp<std::int64_t>(samplesPerColumn_ / kFftSize, 1, kMaxSpectraPerColumn))),
      low_(columns_, 0),
      high_(columns_, 0),
      power_(static_cast<size_t>(columns_) * kBins, -99.0f),
      sum_(kBins, 0.0),
      fft_(new Fft) {}

Overview::~Overview() {
    delete fft_;
}

double Overview::secondsPerColumn() const {
    return static_cast<double>(samplesPerColumn_) / 8000.0;
}

void Overview::feed(std::span<const std::int16_t> samples) {
    for (std::int16_t s : samples) {
        if (column_ >= columns_) {
            return;
        }
        history_[historyAt_] = s;
        historyAt_ = (historyAt_ + 1) % kFftSize;
        if (inColumn_ == 0) {
            low_[column_] = high_[column_] = s;
        } else {
            low_[column_] = std::min(low_[column_], s);
            high_[column_] = std::max(high_[column_], s);
        }
        ++inColumn_;
        // Spectra at even steps through the column, each over the samples just before.
        if (inColumn_ * spectraPerColumn_ >= (spectraTaken_ + 1) * samplesPerColumn_) {
            spectrum();
        }
        if (inColumn_ == samplesPerColumn_) {
            closeColumn();
        }
    }
}

void Overview::finish() {
    if (column_ < columns_ && inColumn_ > 0) {
        if (spectraTaken_ == 0) {
            spectrum();
        }
        closeColumn();
    }
}

void Overview::spectrum() {
    Fft& f = *fft_;
    for (int i = 0; i < kFftSize; ++i) {
        f.in[i] = history_[(historyAt_ + i) % kFftSize] * f.window[i];
    }
    fftw_execute(f.plan);
    for (int b = 0; b < kBins; ++b) {
        const double re = f.out[b][0];
        const double im = f.out[b][1];
        sum_[b] += re * re + im * im;
    }
    ++spectraTaken_;
}

void Overview::closeColumn() {
    // A full-scale sine in one bin of a Hann-windowed transform gives (A * N / 4)^2; scaled so
    // that a sine reads as its level in dBm0.
    const double sineScale = (kFftSize / 4.0) * (kFftSize / 4.0) / 2;
    for (int b = 0; b < kBins; ++b) {
        const double meanPower = sum_[b] / std::max(spectraTaken_, 1) / sineScale;
        power_[static_cast<size_t>(column_) * kBins + b] = static_cast<float>(dbm0(meanPower));
        sum_[b] = 0;
    }
    spectraTaken_ = 0;
    inColumn_ = 0;
    ++column_;
}

}  // namespace brennic::analyze
