// Incoming calls from end to end on the simulated box: rings, the caller's number in each form,
// the hang-up and the box's next-call delay; the flag word and the FSK data block.
#include <cstdint>
#include <cstring>

#include "LineFixture.h"
#include "Velk/sim/SimControl.h"

namespace velk::test {
namespace {

using Form = SimBus::CallerIdForm;
using Signal = SimBus::ScriptedCall::Signal;

class IncomingCalls : public LineTest {};

TEST_F(IncomingCalls, AScriptedCallIsSeenOnceAndItsNumberReadBackInEveryForm) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    h.ClearCallBit();
    struct Case {
        Form form;
        int result;
        std::string number;
    };
    for (const Case& c :
         {Case{Form::Single, 1, "0123456789"}, Case{Form::Multiple, 1, "5550100"},
          Case{Form::Dtmf, 1, "98765432109876543210"}, Case{Form::Failed, -2, ""}}) {
        const int form = static_cast<int>(c.form);
        const auto call = bus().playCall(box, c.number.empty() ? "123" : c.number, c.form);
        ASSERT_TRUE(call) << form;
        playUntil(box, call->endMs());
        EXPECT_EQ(h.CheckCallStatus(), 1) << form;
        EXPECT_EQ(h.CheckCallStatus(), 0) << form;
        char number[64];
        EXPECT_EQ(h.Read_Call_Nmb(number), c.result) << form;
        EXPECT_EQ(std::string(number), c.number) << form;
        EXPECT_EQ(std::string(h.ReadstrCallNmb()), c.number) << form;
        // Reading does not consume the number.
        EXPECT_EQ(h.Read_Call_Nmb(number), c.result) << form;
        EXPECT_EQ(std::string(number), c.number) << form;
    }
    // Every caller-number packet was acknowledged (the last one may still be on its way).
    auto acks = [&] {
        int count = 0;
        for (const auto& sent : bus().commands(box)) {
            count += sent.bytes == packetOf({0x29}) ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(eventually([&] { return acks() == 4; })) << acks();
}

// The script is data: what the line carries and what the box reports, on one timeline.
TEST_F(IncomingCalls, TheScriptedCallIsATimelineOfSignalsAndReports) {
    const int box = bus().plug(0);
    const std::uint64_t start = platform::Clock::nowMs();
    const auto call = bus().playCall(box, "0123456789", Form::Multiple);
    ASSERT_TRUE(call);
    std::vector<Signal> signals;
    std::uint64_t last = start;
    for (const auto& e : call->events) {
        signals.push_back(e.signal);
        EXPECT_GE(e.startMs, last);
        EXPECT_GE(e.reportMs, e.startMs);
        ASSERT_TRUE(e.report);
        last = e.startMs;
    }
    EXPECT_EQ(signals, (std::vector<Signal>{Signal::Ring, Signal::CallerId, Signal::Ring,
                                            Signal::HangUp, Signal::NextCallReady}));
    const auto& id = call->events[1];
    // The FSK message on the line is what the box reports, checksum included.
    EXPECT_EQ((*id.report)[0], 4);
    EXPECT_EQ((*id.report)[1], 1);
    EXPECT_TRUE(
        std::equal(call->callerSignal.begin(), call->callerSignal.end(), id.report->begin() + 2));
    unsigned sum = 0;
    for (std::uint8_t b : call->callerSignal) {
        sum += b;
    }
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(call->events[0].report, packetOf({33}));
    EXPECT_EQ(call->events[2].report, packetOf({22, 2}));

    EXPECT_FALSE(bus().playCall(box, "", Form::Single));
    EXPECT_FALSE(bus().playCall(box, "12a", Form::Single));
    EXPECT_FALSE(bus().playCall(box, std::string(21, '1'), Form::Single));
    EXPECT_EQ(bus().scriptedCall(box)->number, "0123456789");
}

TEST_F(IncomingCalls, ApplicationsPlayACallThroughTheCEntry) {
    const int box = VelkSim_Plug(0);
    EXPECT_EQ(VelkSim_PlayCall(box, "123", 4), 0);
    EXPECT_EQ(VelkSim_PlayCall(box, "123", -1), 0);
    EXPECT_EQ(VelkSim_PlayCall(box, nullptr, 0), 0);
    EXPECT_EQ(VelkSim_PlayCall(box + 1, "123", 0), 0);
    EXPECT_FALSE(bus().scriptedCall(box));
    // DTMF: five characters of 140 ms, 500 ms to the first ring, two ring periods of 6 s, and
    // the box's next-call delay of 1 s.
    EXPECT_EQ(VelkSim_PlayCall(box, "123", 2), 5 * 140 + 500 + 12000 + 1000);
    EXPECT_EQ(bus().scriptedCall(box)->form, Form::Dtmf);

    // How the calls after it send the caller's identity.
    EXPECT_EQ(VelkSim_SetCallerIdSignal(box, 2, 0), 0);
    EXPECT_EQ(VelkSim_SetCallerIdSignal(box, 0, 4), 0);
    EXPECT_EQ(VelkSim_SetCallerIdSignal(box, -1, 0), 0);
    EXPECT_EQ(VelkSim_SetCallerIdSignal(box + 1, 1, 2), 0);
    EXPECT_EQ(VelkSim_SetCallerIdSignal(box, 1, 2), 1);
    ASSERT_GT(VelkSim_PlayCall(box, "123", 2), 0);
    EXPECT_EQ(bus().scriptedCall(box)->callerSignal,
              (std::vector<std::uint8_t>{'D', '1', '2', '3', 'C'}));
    ASSERT_GT(VelkSim_PlayCall(box, "123", 0), 0);
    EXPECT_EQ(bus().scriptedCall(box)->modulation, SimBus::FskModulation::V23);
}

// The ringing is the script's: bursts, pause and count, the FSK message 500 ms into the first
// pause. The pause must hold the longest message, and VelkSim_PlayCall's int the longest call.
TEST_F(IncomingCalls, TheRingCadenceIsScriptable) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    // The longest call of ten rings with the shortest pause: 22 DTMF characters of 140 ms and
    // 500 ms before the first ring, the rings, and a next-call delay of 2550 ms.
    constexpr int kLongestOn = (INT32_MAX - 22 * 140 - 500 - 2550) / 10 - 1500;
    struct Refused {
        int onMs, offMs, count;
    };
    for (const Refused& r :
         {Refused{0, 4000, 2}, Refused{-1, 4000, 2}, Refused{1000, 1499, 2}, Refused{1000, 4000, 0},
          Refused{1000, 4000, 11}, Refused{kLongestOn + 1, 1500, 10},
          Refused{2000000000, 2000000000, 10}}) {
        EXPECT_EQ(VelkSim_SetRingCadence(box, r.onMs, r.offMs, r.count), 0)
            << r.onMs << ' ' << r.offMs << ' ' << r.count;
    }
    EXPECT_EQ(VelkSim_SetRingCadence(box + 1, 1000, 4000, 2), 0);
    // Times from the first ring on.
    using Rings = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
    auto rings = [&](const SimBus::ScriptedCall& call) {
        Rings out;
        for (const auto& e : call.events) {
            if (e.signal == Signal::Ring) {
                out.emplace_back(e.startMs - call.events[0].startMs, e.durationMs);
            }
        }
        return out;
    };
    // Refusals changed nothing: the default rings 2 s every 6 s, twice.
    ASSERT_GT(VelkSim_PlayCall(box, "123", 0), 0);
    EXPECT_EQ(rings(*bus().scriptedCall(box)), (Rings{{0, 2000}, {6000, 2000}}));

    ASSERT_EQ(VelkSim_SetRingCadence(box, 1000, 1500, 10), 1);
    const auto call = bus().playCall(box, "123", Form::Single);
    ASSERT_TRUE(call);
    Rings expected;
    for (std::uint64_t i = 0; i < 10; ++i) {
        expected.emplace_back(i * 2500, 1000);
    }
    EXPECT_EQ(rings(*call), expected);
    const std::uint64_t first = call->events[0].startMs;
    ASSERT_EQ(call->events[1].signal, Signal::CallerId);
    EXPECT_EQ(call->events[1].startMs - first, 1500u);
    EXPECT_LT(call->events[1].startMs + call->events[1].durationMs - first, 2500u);
    ASSERT_EQ(call->events[11].signal, Signal::HangUp);
    EXPECT_EQ(call->events[11].startMs - first, 25000u);

    ASSERT_EQ(h.SetNextCallDelay(255), 1);
    ASSERT_EQ(VelkSim_SetRingCadence(box, kLongestOn, 1500, 10), 1);
    EXPECT_EQ(VelkSim_PlayCall(box, "98765432109876543210", 2),
              22 * 140 + 500 + 10 * (kLongestOn + 1500) + 2550);
}

// After the caller hangs up the box holds the next call back for its next-call delay.
TEST_F(IncomingCalls, TheNextCallWaitsForTheBoxsDelay) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    EXPECT_EQ(h.SetNextCallDelay(250), 1);  // 2.5 s
    const auto call = bus().playCall(box, "1", Form::Single);
    ASSERT_TRUE(call);
    const auto& hangUp = call->events[call->events.size() - 2];
    ASSERT_EQ(hangUp.signal, Signal::HangUp);
    EXPECT_EQ(call->endMs() - hangUp.reportMs, 2500u);
    EXPECT_EQ(h.CheckCanNextCallIn(), 1);
    // The box stands at the last moment of the delay while the library reads its flag word.
    bus().holdTime(box, call->endMs() - 1);
    playUntil(box, hangUp.reportMs);
    EXPECT_EQ(h.CheckCanNextCallIn(), 0);
    EXPECT_NE(h.ReaddiFlagsValue() & (1 << 26), 0);
    bus().holdTime(box, std::nullopt);
    playUntil(box, call->endMs());
    EXPECT_EQ(h.CheckCanNextCallIn(), 1);
}

TEST_F(IncomingCalls, FlagWordsInBothFormsAndNoCommandDuringPlayback) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    bus().setDiFlags(box, 0x12345678);
    EXPECT_EQ(h.ReaddiFlagsValue(), 0x12345678);
    bus().setDiFlags(box, 0x0400'0001);
    EXPECT_EQ(h.CheckCanNextCallIn(), 0);

    // While a playback runs the box reports its word by itself and nothing is sent.
    slot(0).player.playActive.store(1);
    bus().setDiFlags(box, 0x0000'0002);
    bus().reportDiFlags(box);
    waitForReader(box);
    const std::size_t sent = bus().commands(box).size();
    EXPECT_EQ(h.ReaddiFlagsValue(), 2);
    EXPECT_EQ(h.CheckCanNextCallIn(), 1);
    EXPECT_EQ(bus().commands(box).size(), sent);
    slot(0).player.playActive.store(0);
}

TEST_F(IncomingCalls, OEDataComesWithItsFirstByte) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    bus().setOEData(box, {0xA1, 0xA2, 0xA3});
    unsigned char out[63];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(h.GetOEData(1, out), 4);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0xA1, 0xA2, 0xA3, 0}));
    EXPECT_EQ(out[62], 0);

    std::vector<std::uint8_t> full(62);
    for (std::size_t i = 0; i < full.size(); ++i) {
        full[i] = static_cast<std::uint8_t>(i + 1);
    }
    bus().setOEData(box, full);
    EXPECT_EQ(h.GetOEData(1, out), 63);
    EXPECT_EQ(out[61], 62);
    EXPECT_EQ(out[62], 0);

    // A time-out leaves the caller's buffer alone.
    bus().setAnswer(box, 0x28, std::nullopt);
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(h.GetOEData(1, out), -3);
    EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
}  // namespace velk::test
