/*
 * Computes each signal straight from the sample index and keeps no oscillator state between calls.
 * A level in dBm0 becomes a linear peak, which scales the sines. The FSK part maps a sample to its
 * bit and the bit to a frequency, then sums the cycles since the transmission began to get the
 * phase.
 */
#include "Velk/sim/SimSignalSynth.h"

#include <cmath>
#include <numbers>

#include "Velk/sim/SimLineScript.h"

namespace velk::sim::synth {
namespace {

// The full-scale sine of A-law decodes to a peak of 32256.
constexpr double kFullScalePeak = 32256;
constexpr double kFullScaleDbm0 = 3.14;

constexpr std::uint64_t kLeadBits = kFskSeizureBits + kFskMarkBits;

// The keys in rows (697, 770, 852, 941 Hz) and columns (1209, 1336, 1477, 1633 Hz).
constexpr char kKeypad[4][5] = {"123A", "456B", "789C", "*0#D"};
constexpr double kRowHz[4] = {697, 770, 852, 941};
constexpr double kColumnHz[4] = {1209, 1336, 1477, 1633};

double cycles(double hz, double seconds) {
    return hz * seconds;
}

double sinOfCycles(double c) {
    return std::sin(2 * std::numbers::pi * c);
}

}  // namespace

double amplitudeOf(double dbm0) {
    // Twenty decibels are a factor of ten in amplitude: -16.86 dBm0 lies 20 below full scale and
    // gives 3225.6.
    return kFullScalePeak * std::pow(10.0, (dbm0 - kFullScaleDbm0) / 20);
}

double sine(double hz, std::uint64_t n, double amplitude) {
    return amplitude * sinOfCycles(cycles(hz, static_cast<double>(n) / kSampleRate));
}

double dtmf(char key, std::uint64_t n, double amplitudePerTone) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (kKeypad[row][column] == key) {
                return sine(kRowHz[row], n, amplitudePerTone) +
                       sine(kColumnHz[column], n, amplitudePerTone);
            }
        }
    }
    return 0;
}

Fsk::Fsk(double markHz, double spaceHz, const std::vector<std::uint8_t>& message)
    : markHz_(markHz), spaceHz_(spaceHz), message_(message) {}

std::uint64_t Fsk::bits() const {
    return fskBits(message_.size());
}

std::uint64_t Fsk::samples() const {
    // Adding the divisor less one rounds up: 3 bits are exactly 20 samples, 4 bits are 26.67 and
    // give 27.
    return (bits() * kSampleRate + kFskBaud - 1) / kFskBaud;
}

bool Fsk::bit(std::uint64_t index) const {
    if (index < kFskSeizureBits) {
        return index % 2 == 1;
    }
    // Answering here past the last stop bit also keeps message_ from being read beyond its end.
    if (index < kLeadBits || index >= bits()) {
        return true;
    }
    const std::uint64_t inMessage = index - kLeadBits;
    const std::uint64_t position = inMessage % kFskBitsPerByte;
    if (position == 0) {
        return false;  // start bit
    }
    if (position == kFskBitsPerByte - 1) {
        return true;  // stop bit
    }
    const auto byte = static_cast<std::size_t>(inMessage / kFskBitsPerByte);  // < bits()
    // Position 0 was the start bit, so data bit 0 sits at position 1; a byte of 0x04 gives 1 only
    // at position 3.
    return ((message_[byte] >> (position - 1)) & 1) != 0;
}

void Fsk::add(std::uint64_t first, double* out, std::size_t count, double amplitude) const {
    // The phase is the integral of the frequency: whole bits before the sample's bit, then the
    // part of its own bit.
    std::uint64_t bitIndex = 0;
    // Summed again from bit 0 on each call, so the cost grows with first, but neighbouring
    // stretches agree on the phase where they meet.
    double cyclesBefore = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t n = first + i;
        // A bit lasts 6.67 samples; the integer division puts samples 0 to 6 in bit 0 and sample 7
        // in bit 1.
        const std::uint64_t sampleBit = n * kFskBaud / kSampleRate;
        for (; bitIndex < sampleBit; ++bitIndex) {
            cyclesBefore += cycles(hz(bitIndex), 1.0 / kFskBaud);
        }
        const double intoBit =
            static_cast<double>(n) / kSampleRate - static_cast<double>(bitIndex) / kFskBaud;
        out[i] += amplitude * sinOfCycles(cyclesBefore + cycles(hz(bitIndex), intoBit));
    }
}

}  // namespace velk::sim::synth
