// Where the simulated line sounds in a recording: the stretches that are not silence, and where
// a scripted call puts its signals, so that a test can hold one against the other. What the
// signals say is for independent decoders (Brennic/analyze/tests); here only where they are.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimLineScript.h"

namespace velk::test {

inline constexpr std::uint64_t kSamplesPerMs = 8;
inline constexpr std::uint8_t kLineSilence = 0xD5;
// Inside a signal a sample near a zero crossing is written as silence; no pause of a signal is
// this short.
inline constexpr std::size_t kLongestZeroRun = 16;

// Samples from, to (not included), counted from the recording's first; or clock times.
struct Span {
    std::uint64_t from;
    std::uint64_t to;
};

inline std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << '[' << s.from << ", " << s.to << ')';
}

// The stretches of a recording's sound that are not silence.
inline std::vector<Span> soundIn(const std::vector<std::uint8_t>& sound) {
    std::vector<Span> spans;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        if (sound[i] == kLineSilence) {
            continue;
        }
        if (!spans.empty() && i - spans.back().to <= kLongestZeroRun) {
            spans.back().to = i + 1;
        } else {
            spans.push_back({i, i + 1});
        }
    }
    return spans;
}

// Appends the clock times at which the call's signals sound on the line.
inline void addCallSound(const sim::SimBus::ScriptedCall& call, std::vector<Span>& soundMs) {
    using Signal = sim::SimBus::ScriptedCall::Signal;
    for (const auto& e : call.events) {
        if (e.signal == Signal::CallerId && call.form == sim::SimBus::CallerIdForm::Dtmf) {
            // A tone, then a pause, for each character.
            for (std::size_t i = 0; i < call.callerSignal.size(); ++i) {
                const std::uint64_t at = e.startMs + i * sim::kDtmfCharacterMs;
                soundMs.push_back({at, at + sim::kDtmfToneMs});
            }
        } else if (e.durationMs > 0) {
            soundMs.push_back({e.startMs, e.startMs + e.durationMs});
        }
    }
}

// The recording's sound (its header left out), which began at clock time startMs, sounds
// exactly at the clock times soundMs: a lost or doubled piece of the stream moves what follows.
inline void expectSoundExactlyAt(const std::vector<std::uint8_t>& sound,
                                 const std::vector<Span>& soundMs, std::uint64_t startMs) {
    const std::vector<Span> heard = soundIn(sound);
    ASSERT_EQ(heard.size(), soundMs.size()) << ::testing::PrintToString(heard);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const Span expected{(soundMs[i].from - startMs) * kSamplesPerMs,
                            (soundMs[i].to - startMs) * kSamplesPerMs};
        // A signal starts at phase 0, which A-law writes as silence; it may end on a zero.
        EXPECT_LE(expected.from, heard[i].from) << i;
        EXPECT_LE(heard[i].from, expected.from + 1) << i;
        EXPECT_LE(expected.to, heard[i].to + 1) << i;
        EXPECT_LE(heard[i].to, expected.to) << i;
    }
}

}  // namespace velk::test
