#include "Velk/sim/SimLineSynth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "Velk/sim/SimLineFirmware.h"
#include "Velk/sim/SimSignalSynth.h"

namespace velk::sim {
namespace {

using synth::kSamplesPerMs;

// Ringing as the box hears it behind its line interface: a low sine. Levels in dBm0, as an
// exchange sends them: caller identification near -13, DTMF and tones a little louder.
constexpr double kRingHz = 25;
constexpr double kRingDbm0 = -6;
constexpr double kFskDbm0 = -13;
constexpr double kDtmfDbm0PerTone = -9;
constexpr double kToneHz = 450;
constexpr double kToneDbm0 = -12;

constexpr double kBell202MarkHz = 1200;
constexpr double kBell202SpaceHz = 2200;
constexpr double kV23MarkHz = 1300;
constexpr double kV23SpaceHz = 2100;

constexpr std::uint64_t kOpenEnded = std::numeric_limits<std::uint64_t>::max();

// The samples of a fill: first ... first + mix.size() - 1, added up in linear.
struct Window {
    std::uint64_t first;
    std::vector<double>& mix;
    bool& sounded;  // whether any signal reached the window

    // Adds a signal that sounds from sample start for length samples; make(n) gives its
    // sample n, counted from its start.
    template <typename Make>
    void add(std::uint64_t start, std::uint64_t length, Make make) const {
        const std::uint64_t end = length == kOpenEnded ? kOpenEnded : start + length;
        const std::uint64_t from = std::max(start, first);
        const std::uint64_t to = std::min(end, first + mix.size());
        sounded = sounded || from < to;
        for (std::uint64_t n = from; n < to; ++n) {
            mix[static_cast<std::size_t>(n - first)] += make(n - start);
        }
    }
};

// The box's key codes, as its dial codes number the keys.
char keyOfCode(std::uint8_t code) {
    static constexpr char kKeys[] = "1234567890*#ABCD";
    return code >= 1 && code <= 16 ? kKeys[code - 1] : 0;
}

void addRing(const SimBus::ScriptedCall::Event& e, const Window& w) {
    static const double amplitude = synth::amplitudeOf(kRingDbm0);
    w.add(e.startMs * kSamplesPerMs, std::uint64_t{e.durationMs} * kSamplesPerMs,
          [](std::uint64_t n) { return synth::sine(kRingHz, n, amplitude); });
}

// One DTMF character: its tone at the start of its slot, then a pause.
void addDtmf(char key, std::uint64_t startMs, const Window& w) {
    static const double amplitude = synth::amplitudeOf(kDtmfDbm0PerTone);
    w.add(startMs * kSamplesPerMs, kDtmfToneMs * kSamplesPerMs,
          [key](std::uint64_t n) { return synth::dtmf(key, n, amplitude); });
}

void addCallerId(const SimBus::ScriptedCall& call, const SimBus::ScriptedCall::Event& e,
                 const Window& w) {
    if (call.form == SimBus::CallerIdForm::Dtmf) {
        for (std::size_t i = 0; i < call.callerSignal.size(); ++i) {
            addDtmf(static_cast<char>(call.callerSignal[i]), e.startMs + i * kDtmfCharacterMs, w);
        }
        return;
    }
    static const double amplitude = synth::amplitudeOf(kFskDbm0);
    const bool v23 = call.modulation == SimBus::FskModulation::V23;
    const synth::Fsk fsk(v23 ? kV23MarkHz : kBell202MarkHz, v23 ? kV23SpaceHz : kBell202SpaceHz,
                         call.callerSignal);
    // The whole of the event: marks fill the little that its length rounds up.
    const std::uint64_t start = e.startMs * kSamplesPerMs;
    const std::uint64_t end = start + std::uint64_t{e.durationMs} * kSamplesPerMs;
    const std::uint64_t from = std::max(start, w.first);
    const std::uint64_t to = std::min(end, w.first + w.mix.size());
    if (from < to) {
        w.sounded = true;
        // Both lengths lie inside the window, whose size is a size_t.
        fsk.add(from - start, w.mix.data() + static_cast<std::size_t>(from - w.first),
                static_cast<std::size_t>(to - from), amplitude);
    }
}

void addCall(const SimBus::ScriptedCall& call, const Window& w) {
    using Signal = SimBus::ScriptedCall::Signal;
    for (const SimBus::ScriptedCall::Event& e : call.events) {
        if (e.signal == Signal::Ring) {
            addRing(e, w);
        } else if (e.signal == Signal::CallerId) {
            addCallerId(call, e, w);
        }
    }
}

// The tone sounds in the cadence's even steps, the oscillator running on through the pauses.
void addToneSpan(const ToneSpan& span, const Window& w) {
    static const double amplitude = synth::amplitudeOf(kToneDbm0);
    const std::uint64_t period =
        std::accumulate(span.cadence.begin(), span.cadence.end(), std::uint64_t{0}) * kSamplesPerMs;
    if (period == 0) {
        return;
    }
    const std::uint64_t lead =
        std::accumulate(span.cadence.begin(),
                        span.cadence.begin() + static_cast<std::ptrdiff_t>(span.firstStep),
                        std::uint64_t{0}) *
        kSamplesPerMs;
    const std::uint64_t start = span.startMs * kSamplesPerMs;
    const std::uint64_t length =
        span.endMs ? (*span.endMs - span.startMs) * kSamplesPerMs : kOpenEnded;
    w.add(start, length, [&](std::uint64_t n) {
        std::uint64_t into = (lead + n) % period;
        std::size_t step = 0;
        while (into >= span.cadence[step] * kSamplesPerMs) {
            into -= span.cadence[step] * kSamplesPerMs;
            ++step;
        }
        return step % 2 == 0 ? synth::sine(kToneHz, n, amplitude) : 0.0;
    });
}

}  // namespace

void SimLineSynth::fill(std::uint64_t firstSample, std::uint8_t* out, std::size_t count) {
    std::vector<double> mix(count, 0.0);
    bool sounded = false;
    const Window w{firstSample, mix, sounded};
    if (line_.scriptedCall()) {
        addCall(*line_.scriptedCall(), w);
    }
    for (const ToneSpan& span : line_.toneSpans()) {
        addToneSpan(span, w);
    }
    for (const KeyPress& key : line_.keyPresses()) {
        if (const char k = keyOfCode(key.code)) {
            addDtmf(k, key.startMs, w);
        }
    }
    if (!sounded) {
        SilentLine{}.fill(firstSample, out, count);
        return;
    }
    // Where nothing sounds the sum is 0, which is A-law silence.
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = linearToAlaw(static_cast<int>(std::lround(mix[i])));
    }
}

}  // namespace velk::sim
