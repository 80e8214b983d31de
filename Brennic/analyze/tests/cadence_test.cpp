// Ring and busy cadences made by sox are reported with their counts exact and their on and off
// times to within one sound packet (62.5 ms).

#include <gtest/gtest.h>

#include <cstdio>

#include <ostream>

#include "Brennic/analyze/Analyze.h"
#include "TestSignals.h"

namespace brennic::analyze::test {
namespace {

// Builds a recording of evenly spaced bursts with known timing and checks that the analysis gives
// that timing back. Each row's bursts are joined in memory with a second of silence at both ends,
// written as a library WAV file and analysed. Ring rows must show up as one call and tone rows as
// one busy tone run, with nothing in the other list; both then go through the same cadence checks.
constexpr double kPacket = 0.0625;

// The times are in seconds; the ring flag selects which part of the report is searched.
struct Given {
    const char* name;
    const char* tone;  // sox synth arguments for one burst, without its length
    double on;
    double off;
    int count;
    bool ring;  // else 450 Hz tone
};

// The clipped row doubles a full-scale sine so that its peaks flatten, then brings the level back
// down, leaving a ring that is no longer a clean sine.
const Given kCadences[] = {
    {"Ring25HzOneOnFourOff", "sine 25 vol 0.6", 1.0, 4.0, 3, true},
    {"Ring20HzTwoOnFourOff", "sine 20 vol 0.3", 2.0, 4.0, 2, true},
    {"RingClippedDoubleBurst", "sine 25 vol 2 gain -n -3", 0.4, 0.2, 2, true},
    {"Busy350On350Off", "sine 450 vol 0.3", 0.35, 0.35, 8, false},
    {"Busy500On500OffQuiet", "sine 450 vol 0.03", 0.5, 0.5, 4, false},
};

// Test names and failure messages show the row's name.
void PrintTo(const Given& given, std::ostream* out) {
    *out << given.name;
}

class Cadences : public testing::TestWithParam<Given> {};

TEST_P(Cadences, AreReportedToWithinOnePacket) {
    const Given& g = GetParam();
    ScratchDir scratch;
    Samples signal = silence(1.0, scratch);
    char burst[128];
    std::snprintf(burst, sizeof burst, "synth %.3f %s", g.on, g.tone);
    for (int i = 0; i < g.count; ++i) {
        signal += sox(burst, scratch);
        // Pauses stand only between bursts; the last burst is followed by one second of silence
        // instead. Eight bursts of 0.35 s therefore have seven pauses, and the file lasts 1 + 2.8
        // + 2.45 + 1 = 7.25 s.
        signal += silence(i + 1 < g.count ? g.off : 1.0, scratch);
    }
    const std::string path = scratch.file("cadence.wav");
    writeLibraryWav(path, signal);

    const Outcome outcome = analyzeRecording(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const Report& report = outcome.report;
    const std::string text = textReport(report);
    Cadence cadence;
    if (g.ring) {
        // This has to stop the test on failure, since the lines below index the first call.
        ASSERT_EQ(report.calls.size(), 1u) << text;
        EXPECT_TRUE(report.toneRuns.empty()) << text;
        EXPECT_TRUE(report.calls[0].callerIds.empty()) << text;
        cadence = report.calls[0].ringCadence;
        EXPECT_NEAR(report.calls[0].rings.front().start, 1.0, kPacket) << text;
    } else {
        EXPECT_TRUE(report.calls.empty()) << text;
        ASSERT_EQ(report.toneRuns.size(), 1u) << text;
        EXPECT_EQ(report.toneRuns[0].kind, "busy tone");
        cadence = report.toneRuns[0].cadence;
        EXPECT_NEAR(report.toneRuns[0].bursts.front().start, 1.0, kPacket) << text;
    }
    EXPECT_EQ(cadence.count, g.count) << text;
    // Holding both the shortest and the longest burst to the limit covers every burst in between,
    // which an average would not.
    EXPECT_NEAR(cadence.onMin, g.on, kPacket) << text;
    EXPECT_NEAR(cadence.onMax, g.on, kPacket) << text;
    EXPECT_EQ(cadence.offCount, g.count - 1) << text;
    EXPECT_NEAR(cadence.offMin, g.off, kPacket) << text;
    EXPECT_NEAR(cadence.offMax, g.off, kPacket) << text;
}

INSTANTIATE_TEST_SUITE_P(Given, Cadences, testing::ValuesIn(kCadences),
                         [](const testing::TestParamInfo<Given>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace brennic::analyze::test
