#pragma once
// What the picture shows of the signal itself, gathered while the file streams by: per pixel
// column, the waveform's extremes and an averaged spectrum (FFTW). Its size depends on the
// picture's width only, never on the length of the recording.

#include <cstdint>
#include <span>
#include <vector>

namespace brennic::analyze {

class Overview {
public:
    static constexpr int kFftSize = 256;
    static constexpr int kBins = kFftSize / 2;  // 0 to 4000 Hz in steps of 31.25 Hz

    // columns: the picture's width; frames: the recording's length in samples.
    Overview(int columns, std::int64_t frames);
    ~Overview();
    Overview(const Overview&) = delete;
    Overview& operator=(const Overview&) = delete;

    void feed(std::span<const std::int16_t> samples);
    // Closes the last column when the recording ends inside it.
    void finish();

    int columns() const { return columns_; }
    double secondsPerColumn() const;
    std::int16_t low(int column) const { return low_[column]; }
    std::int16_t high(int column) const { return high_[column]; }
    // Power of a bin in the column, in dBm0 per bin.
    float power(int column, int bin) const {
        return power_[static_cast<size_t>(column) * kBins + bin];
    }

private:
    void spectrum();
    void closeColumn();

    int columns_;
    std::int64_t samplesPerColumn_;
    int spectraPerColumn_;
    std::vector<std::int16_t> low_, high_;
    std::vector<float> power_;
    std::vector<double> sum_;  // power summed over the spectra of the open column

    double history_[kFftSize] = {};
    int historyAt_ = 0;
    int column_ = 0;
    std::int64_t inColumn_ = 0;
    int spectraTaken_ = 0;

    struct Fft;
    Fft* fft_;
};

}  // namespace brennic::analyze
