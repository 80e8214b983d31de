// The simulated box's line, recorded through the device library as the signal test records it
// (StartReadSound into a WAV file, StopReadSound), read back by decoders that share nothing
// with the box's generator: the analysis (spandsp's receivers) and minimodem. Every caller
// identification form the box can send, the ring and busy cadences, key tones and an idle line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Brennic/analyze/Analyze.h"
#include "Fixture.h"
#include "SoundFixture.h"
#include "TestSignals.h"
#include "Velk/sim/SimLineScript.h"

namespace brennic::analyze::test {
namespace {

using velk::sim::SimBus;
using Form = SimBus::CallerIdForm;
using Fsk = SimBus::FskModulation;
using Frame = SimBus::DtmfFrame;
using Signal = SimBus::ScriptedCall::Signal;

// One sound packet pair: how closely the analysis places what it finds.
constexpr double kPacket = 0.0625;
// The analysis decodes in 20 ms steps.
constexpr double kDecodeStep = 0.02;
// The box streams 16 pairs a second of clock time; at 20 times real time the recorder keeps up
// in every configuration and a scripted call costs half a real second.
constexpr std::uint32_t kSpeed = 20;

std::string digitsOnly(const std::string& text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c >= '0' && c <= '9'; });
    return out;
}

class RecordedLine : public velk::test::DeviceTest {
protected:
    explicit RecordedLine(std::uint32_t speed = kSpeed) : DeviceTest(speed) {}

    void SetUp() override {
        DeviceTest::SetUp();
        box = plugAndOpen(handle);
        path = scratch.file("CallSignalFile.wav");
        // A recording's commands and its stop wait for the box and the recorder, not for the
        // few real milliseconds their poll limits last at this clock.
        rules.emplace();
        velk::test::pollsWaitForTheBox(*rules, slot(0));
    }

    void TearDown() override {
        rules.reset();
        DeviceTest::TearDown();
    }

    // Starts the recording as the signal test does (record mode 1: the line is not taken).
    void startRecording() {
        ASSERT_EQ(handle.StartReadSound(path.c_str(), 1), 1);
        // The recording's first sample sounded when the box took the record command.
        startMs = commandTime(box, 7);
    }

    // Records up to clock time ms, stops, and analyses the file.
    Outcome recordUntil(std::uint64_t ms) {
        const auto bytes = static_cast<std::int32_t>((ms - startMs) * 8);
        EXPECT_TRUE(velk::test::eventually([&] {
            return slot(0).sound.recordLength.load() >= bytes;
        })) << slot(0).sound.recordLength.load()
            << " of " << bytes;
        EXPECT_GE(handle.StopReadSound(), 48 + bytes);
        EXPECT_EQ(bus().soundPairsLost(box), 0u) << "the recording has gaps";
        return analyzeRecording(path);
    }

    // Seconds into the recording of a clock time.
    double at(std::uint64_t ms) const { return static_cast<double>(ms - startMs) / 1000; }

    // The status packets of a kind that the box sent during the recording, at their times.
    std::vector<std::pair<double, velk::sim::Packet>> sent(std::uint8_t kind) {
        std::vector<std::pair<double, velk::sim::Packet>> out;
        for (const velk::sim::SentStatus& s : bus().statusSent(box)) {
            if (s.bytes[0] == kind && s.atMs >= startMs) {
                out.emplace_back(at(s.atMs), s.bytes);
            }
        }
        return out;
    }

    CHusb_IO handle{0};
    int box = -1;
    std::optional<velk::test::SleepRules> rules;
    ScratchDir scratch;
    std::string path;
    std::uint64_t startMs = 0;
};

struct Row {
    const char* name;
    Form form;
    Fsk fsk;
    Frame frame;
    const char* modulation;
    const char* formName;
    CallerId::Checksum checksum;
    bool minimodem;         // Bell 202 with a good checksum: minimodem decodes it too
    const char* dtmf = "";  // DTMF: the characters on the line
};

constexpr auto kGood = CallerId::Checksum::good;
constexpr auto kNone = CallerId::Checksum::none;

const Row kRows[] = {
    {"Bell202Single", Form::Single, Fsk::Bell202, Frame::AToC, "Bell 202", "single data message",
     kGood, true},
    {"Bell202Multiple", Form::Multiple, Fsk::Bell202, Frame::AToC, "Bell 202",
     "multiple data message", kGood, true},
    {"V23Single", Form::Single, Fsk::V23, Frame::AToC, "V.23", "single data message", kGood, false},
    {"V23Multiple", Form::Multiple, Fsk::V23, Frame::AToC, "V.23", "multiple data message", kGood,
     false},
    {"DtmfAToC", Form::Dtmf, Fsk::Bell202, Frame::AToC, "DTMF", "DTMF", kNone, false,
     "A5551234567C"},
    {"DtmfAToHash", Form::Dtmf, Fsk::Bell202, Frame::AToHash, "DTMF", "DTMF", kNone, false,
     "A5551234567#"},
    {"DtmfDToC", Form::Dtmf, Fsk::Bell202, Frame::DToC, "DTMF", "DTMF", kNone, false,
     "D5551234567C"},
    {"DtmfToHash", Form::Dtmf, Fsk::Bell202, Frame::ToHash, "DTMF", "DTMF", kNone, false,
     "5551234567#"},
    // The box fails to receive a message whose checksum is wrong; so does the analysis.
    {"Bell202BadChecksum", Form::Failed, Fsk::Bell202, Frame::AToC, "Bell 202",
     "unreadable message", CallerId::Checksum::bad, false},
    {"V23BadChecksum", Form::Failed, Fsk::V23, Frame::AToC, "V.23", "unreadable message",
     CallerId::Checksum::bad, false},
};

// Test names and failure messages show the row's name.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class ScriptedCalls : public RecordedLine, public testing::WithParamInterface<Row> {};

TEST_P(ScriptedCalls, AreHeardAsTheBoxReportsThem) {
    const Row& row = GetParam();
    const std::string number = "5551234567";  // as in the rows' DTMF texts
    bus().setCallerIdSignal(box, row.fsk, row.frame);
    startRecording();
    const auto call = bus().playCall(box, number, row.form);
    ASSERT_TRUE(call);
    std::vector<SimBus::ScriptedCall::Event> rings;
    SimBus::ScriptedCall::Event callerId{};
    for (const auto& e : call->events) {
        if (e.signal == Signal::Ring) {
            rings.push_back(e);
        } else if (e.signal == Signal::CallerId) {
            callerId = e;
        }
    }
    const Outcome outcome = recordUntil(rings.back().startMs + rings.back().durationMs + 1000);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const Report& report = outcome.report;
    const std::string text = textReport(report);

    // One call, its rings where the script put them.
    ASSERT_EQ(report.calls.size(), 1u) << text;
    const Call& heard = report.calls[0];
    ASSERT_EQ(heard.rings.size(), rings.size()) << text;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        EXPECT_NEAR(heard.rings[i].start, at(rings[i].startMs), kPacket) << text;
        EXPECT_NEAR(heard.rings[i].end, at(rings[i].startMs + rings[i].durationMs), kPacket)
            << text;
    }
    // The box said so as each ring began: the call (kind 33), then each further ring (22).
    const auto callEvents = sent(33);
    ASSERT_EQ(callEvents.size(), 1u);
    EXPECT_NEAR(callEvents[0].first, heard.rings[0].start, kPacket) << text;
    const auto furtherRings = sent(22);
    ASSERT_EQ(furtherRings.size(), heard.rings.size() - 1);
    for (std::size_t i = 0; i < furtherRings.size(); ++i) {
        EXPECT_NEAR(furtherRings[i].first, heard.rings[i + 1].start, kPacket) << text;
        EXPECT_EQ(furtherRings[i].second[1], i + 2);
    }

    // Its caller identification: sounded where the script put it, and decoded before the box
    // reported it to the library.
    ASSERT_EQ(heard.callerIds.size(), 1u) << text;
    const CallerId& id = heard.callerIds[0];
    EXPECT_EQ(id.modulation, row.modulation) << text;
    EXPECT_EQ(id.form, row.formName) << text;
    EXPECT_EQ(id.checksum, row.checksum) << text;
    EXPECT_NEAR(id.start, at(callerId.startMs), kPacket) << text;
    EXPECT_LE(id.end, at(callerId.reportMs) + kDecodeStep) << text;
    // The box's caller-number packet (kind 4) came as the message ended on the line; after
    // DTMF, once the pause after the last character had passed.
    const double pause = row.form == Form::Dtmf
                             ? (velk::sim::kDtmfCharacterMs - velk::sim::kDtmfToneMs) / 1000.0
                             : 0;
    const auto numberPackets = sent(4);
    ASSERT_EQ(numberPackets.size(), 1u);
    EXPECT_NEAR(numberPackets[0].first, id.end + pause, kPacket) << text;
    char fromBox[64];
    if (row.checksum == CallerId::Checksum::bad) {
        EXPECT_EQ(id.number, "") << text;
        EXPECT_NE(text.find("checksum BAD"), std::string::npos) << text;
        EXPECT_EQ(text.find(number), std::string::npos) << text;
        EXPECT_EQ(handle.Read_Call_Nmb(fromBox), -2);
    } else {
        EXPECT_EQ(id.number, number) << text;
        if (row.form == Form::Dtmf) {
            EXPECT_EQ(id.raw, row.dtmf) << text;
        } else {
            EXPECT_EQ(id.dateTime, "11021530") << text;
        }
        EXPECT_EQ(handle.Read_Call_Nmb(fromBox), 1);
        EXPECT_EQ(std::string(fromBox), number);
    }
    EXPECT_TRUE(report.keyTones.empty()) << "digits of the message taken for key tones\n" << text;

    if (row.minimodem) {
        const CommandResult second = run("minimodem --rx callerid -R 8000 -q -f '" + path + "'");
        EXPECT_EQ(second.exitCode, 0) << second.output;
        EXPECT_NE(digitsOnly(second.output).find(number), std::string::npos) << second.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ScriptedCalls, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& p) {
                             return std::string(p.param.name);
                         });

// The ring cadence is the script's; the analysis gives it back in on and off times and the count.
TEST_F(RecordedLine, RingCadencesAreHeardAsGiven) {
    const SimBus::RingCadence cadences[] = {{2000, 4000, 2}, {1000, 3000, 3}, {400, 1600, 4}};
    for (const SimBus::RingCadence& given : cadences) {
        SCOPED_TRACE(std::to_string(given.onMs) + "/" + std::to_string(given.offMs) + " x" +
                     std::to_string(given.count));
        ASSERT_TRUE(bus().setRingCadence(box, given));
        startRecording();
        const auto call = bus().playCall(box, "5551234567", Form::Single);
        ASSERT_TRUE(call);
        const Outcome outcome =
            recordUntil(call->events[0].startMs + given.count * (given.onMs + given.offMs) + 500);
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        const std::string text = textReport(outcome.report);
        ASSERT_EQ(outcome.report.calls.size(), 1u) << text;
        const Call& heard = outcome.report.calls[0];
        const Cadence& c = heard.ringCadence;
        const double on = given.onMs / 1000.0;
        const double off = given.offMs / 1000.0;
        EXPECT_EQ(c.count, static_cast<int>(given.count)) << text;
        EXPECT_NEAR(c.onMin, on, kPacket) << text;
        EXPECT_NEAR(c.onMax, on, kPacket) << text;
        EXPECT_EQ(c.offCount, static_cast<int>(given.count) - 1) << text;
        EXPECT_NEAR(c.offMin, off, kPacket) << text;
        EXPECT_NEAR(c.offMax, off, kPacket) << text;
        ASSERT_EQ(heard.callerIds.size(), 1u) << text;
        EXPECT_EQ(heard.callerIds[0].number, "5551234567") << text;
        // The box holds the next call back (kind 8, flag bit 26) where the last ring's pause
        // ends.
        const auto flags = sent(8);
        const auto held = std::find_if(flags.begin(), flags.end(),
                                       [](const auto& f) { return (f.second[4] & 0x04) != 0; });
        ASSERT_NE(held, flags.end());
        EXPECT_NEAR(held->first, heard.rings.back().end + off, kPacket) << text;
    }
}

// The busy cadence comes from the tone the line carries while it is off hook, which the box
// reports as tone pairs.
TEST_F(RecordedLine, TheBusyCadenceIsHeardAsGiven) {
    bus().setToneCadence(box, {350, 350});
    startRecording();
    // The telephone set takes the line and puts it back: the box changes the hook at once,
    // where a command from the host would first wait for its turn on a loaded machine.
    bus().setPhoneLifted(box, true);
    // Five bursts: the line goes back in the middle of the fifth pause. The clock slows for
    // the last of it, so that a loaded machine still puts the line back inside the pause.
    const std::uint64_t lifted = velk::platform::Clock::nowMs();
    waitForClock(lifted + 4 * 700);
    velk::platform::Clock::setSpeed(2);
    waitForClock(lifted + 5 * 700 - 175);
    bus().setPhoneLifted(box, false);
    velk::platform::Clock::setSpeed(kSpeed);
    // When the box changed the hook: its hook reports, once the library has taken them.
    ASSERT_TRUE(velk::test::eventually([&] { return sent(0xD0).size() >= 2; }));
    const auto hookReports = sent(0xD0);
    ASSERT_EQ(hookReports.size(), 2u);
    const double offHookAt = hookReports[0].first;
    const std::uint64_t offHook =
        startMs + static_cast<std::uint64_t>(std::lround(offHookAt * 1000));
    const std::uint64_t onHook =
        startMs + static_cast<std::uint64_t>(std::lround(hookReports[1].first * 1000));
    ASSERT_LT(onHook, offHook + 5 * 700) << "put back too late to tell the count";
    const Outcome outcome = recordUntil(onHook + 500);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const std::string text = textReport(outcome.report);

    EXPECT_TRUE(outcome.report.calls.empty()) << text;
    ASSERT_EQ(outcome.report.toneRuns.size(), 1u) << text;
    const ToneRun& run = outcome.report.toneRuns[0];
    EXPECT_EQ(run.kind, "busy tone");
    const Cadence& c = run.cadence;
    EXPECT_EQ(c.count, 5) << text;
    EXPECT_NEAR(run.bursts.front().start, at(offHook), kPacket) << text;
    EXPECT_NEAR(c.onMin, 0.35, kPacket) << text;
    EXPECT_NEAR(c.onMax, 0.35, kPacket) << text;
    EXPECT_NEAR(c.offMin, 0.35, kPacket) << text;
    EXPECT_NEAR(c.offMax, 0.35, kPacket) << text;

    // The box reported each burst and each whole pause as it ended (kind 5: 1 or 0, the length
    // in 10 ms).
    std::vector<Burst> reported[2];
    for (const auto& [time, p] : sent(5)) {
        const double length = (p[2] | p[3] << 8) / 100.0;
        reported[p[1] == 1 ? 1 : 0].push_back({time - length, time, 0});
    }
    const std::vector<Burst>& ons = reported[1];
    const std::vector<Burst>& offs = reported[0];
    ASSERT_EQ(ons.size(), run.bursts.size()) << text;
    ASSERT_EQ(offs.size(), run.bursts.size() - 1) << text;
    for (std::size_t i = 0; i < ons.size(); ++i) {
        EXPECT_NEAR(ons[i].start, run.bursts[i].start, kPacket) << i << '\n' << text;
        EXPECT_NEAR(ons[i].end, run.bursts[i].end, kPacket) << i << '\n' << text;
    }
    for (std::size_t i = 0; i < offs.size(); ++i) {
        EXPECT_NEAR(offs[i].start, run.bursts[i].end, kPacket) << i << '\n' << text;
        EXPECT_NEAR(offs[i].end, run.bursts[i + 1].start, kPacket) << i << '\n' << text;
    }
}

TEST_F(RecordedLine, KeyTonesAreFoundAsTheKeysSent) {
    startRecording();
    // 2 5 8 0 * 9: no # or C, which would close a DTMF caller identification.
    const std::vector<std::uint8_t> codes = {2, 5, 8, 10, 11, 9};
    const std::uint64_t first = bus().sendKeyCodes(box, codes, SimBus::KeyForm::Single);
    const Outcome outcome = recordUntil(first + codes.size() * velk::sim::kDtmfCharacterMs + 500);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    std::string keys;
    for (const KeyTone& k : outcome.report.keyTones) {
        keys += k.key;
    }
    EXPECT_EQ(keys, "2580*9") << textReport(outcome.report);
    // What the library was told.
    std::vector<std::uint8_t> reported;
    unsigned char code[2];
    while (handle.GetDTMFCode(code) == 1) {
        reported.push_back(code[0]);
    }
    EXPECT_EQ(reported, codes);
    // The box reported each key (kind 7) as its tone ended.
    const auto keyPackets = sent(7);
    ASSERT_EQ(keyPackets.size(), outcome.report.keyTones.size());
    for (std::size_t i = 0; i < keyPackets.size(); ++i) {
        EXPECT_EQ(keyPackets[i].second[1], codes[i]);
        EXPECT_NEAR(keyPackets[i].first, outcome.report.keyTones[i].end, kPacket) << i;
    }
    EXPECT_TRUE(outcome.report.calls.empty()) << textReport(outcome.report);
    ASSERT_FALSE(outcome.report.keyTones.empty());
    EXPECT_NEAR(outcome.report.keyTones.front().start, at(first), kPacket);
}

// Real time: the box hears played blocks back in one piece only when they come at its pace.
class PlayedToTheLine : public RecordedLine {
protected:
    PlayedToTheLine() : RecordedLine(1) {}
};

// What is played to the line is added to the line's own sound: keys pressed on the line while
// a played file is still silent are heard, and then the file's own keys.
TEST_F(PlayedToTheLine, IsHeardMixedWithTheLinesOwnSound) {
    const std::string played = scratch.file("played.wav");
    Samples sound(12000, 0);  // 1.5 s quiet first
    sound += spandspKeys("147");
    writeLibraryWav(played, sound);
    startRecording();
    ASSERT_EQ(handle.StartPlaySound(played.c_str(), 0, 1, 0, 0), 1);
    const std::uint64_t playedFrom = commandTime(box, 9);
    waitForClock(playedFrom + 300);
    const std::vector<std::uint8_t> codes = {2, 5, 8, 10};
    const std::uint64_t first = bus().sendKeyCodes(box, codes, SimBus::KeyForm::Single);
    ASSERT_TRUE(velk::test::eventually([&] { return slot(0).player.playFinished.load() == 1; }));
    EXPECT_EQ(handle.StopPlaySound(), 1);
    const Outcome outcome = recordUntil(velk::platform::Clock::nowMs() + 500);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const std::string text = textReport(outcome.report);

    std::string keys;
    for (const KeyTone& k : outcome.report.keyTones) {
        keys += k.key;
    }
    EXPECT_EQ(keys, "2580147") << text;
    ASSERT_FALSE(outcome.report.keyTones.empty());
    EXPECT_NEAR(outcome.report.keyTones.front().start, at(first), kPacket) << text;
    // The line's keys sounded while the file played.
    EXPECT_LT(first + codes.size() * velk::sim::kDtmfCharacterMs, playedFrom + 1500);
}

TEST_F(RecordedLine, AnIdleLineReportsNoCall) {
    startRecording();
    const Outcome outcome = recordUntil(startMs + 3000);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const Report& report = outcome.report;
    const std::string text = textReport(report);
    EXPECT_GE(report.file.seconds, 3.0) << text;
    // The box's idle line is A-law silence throughout.
    EXPECT_EQ(report.level.activeSeconds, 0) << text;
    EXPECT_TRUE(report.calls.empty()) << text;
    EXPECT_TRUE(report.toneRuns.empty()) << text;
    EXPECT_TRUE(report.keyTones.empty()) << text;
}

}  // namespace
}  // namespace brennic::analyze::test
