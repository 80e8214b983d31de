// Dialling and call progress: the reports the box sends while a call is set up (tones and busy
// tone, the called party's pick-up, key codes) and how the application takes them.
#include <atomic>
#include <memory>
#include <thread>

#include "LineFixture.h"
#include "Velk/transport/StatusDecoder.h"

namespace velk::test {
namespace {

using KeyForm = SimBus::KeyForm;
// A key's tone and pause on the line.
constexpr std::uint64_t kKeyMs = sim::kDtmfCharacterMs;

class CallProgress : public LineTest {};

// Each event is reported once, and its bit can be cleared without reading it.
TEST_F(CallProgress, ReadAndClearQueriesReportEachEventOnce) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    char number[64];
    struct Case {
        const char* what;
        Packet event;
        std::function<int()> query;   // reports the event
        std::function<void()> clear;  // clears it unread
    };
    const Case cases[] = {
        {"call bit", packetOf({33}), [&] { return h.CheckCallStatus(); },
         [&] { h.ClearCallBit(); }},
        {"call bit read with the number", packetOf({33}), [&] { return h.CheckCallStatus(); },
         [&] { EXPECT_EQ(h.Read_Call_Nmb(number), 1); }},
        {"busy tone", packetOf({5, 1, 35, 0}), [&] { return h.ReadBusyBit(); },
         [&] { h.ClearBusyCheckBit(); }},
        {"called party picked up", packetOf({25}), [&] { return h.GetCalledPickUpStatus(); },
         [&] { EXPECT_EQ(h.SetContinueReturn450Hz(0), 1); }},
    };
    for (const Case& c : cases) {
        bus().inject(box, c.event);
        waitForReader(box);
        EXPECT_EQ(c.query(), 1) << c.what;
        EXPECT_EQ(c.query(), 0) << c.what;
        bus().inject(box, c.event);
        waitForReader(box);
        c.clear();
        EXPECT_EQ(c.query(), 0) << c.what << " cleared";
    }
    // The link-changed bit goes with the call bit, and only through ClearCallBit.
    h.SetTelStatus(h.GetTelStatus() | TS_LINK_CHANGED | TS_CALL_IN);
    EXPECT_EQ(h.CheckCallStatus(), 1);
    EXPECT_EQ(h.Read_Call_Nmb(number), 1);
    EXPECT_NE(h.GetTelStatus() & TS_LINK_CHANGED, 0);
    h.SetTelStatus(h.GetTelStatus() | TS_CALL_IN);
    h.ClearCallBit();
    EXPECT_EQ(h.GetTelStatus() & (TS_LINK_CHANGED | TS_CALL_IN), 0);
}

TEST_F(CallProgress, TonePairsAndTheBusyToneWindow) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    for (const int second : {10, 11, 35, 59, 60, 0x1234}) {
        bus().inject(box, packetOf({5, 200, static_cast<std::uint8_t>(second & 0xFF),
                                    static_cast<std::uint8_t>(second >> 8)}));
        waitForReader(box);
        unsigned short pair[2] = {};
        EXPECT_EQ(h.Get450HzRecd(pair), 1) << second;
        EXPECT_EQ(pair[0], 200) << second;
        EXPECT_EQ(pair[1], second);
        EXPECT_EQ(h.ReadBusyBit(), second > 10 && second < 60 ? 1 : 0) << second;
        unsigned short untouched[2] = {7, 7};
        EXPECT_EQ(h.Get450HzRecd(untouched), -2) << second;
        EXPECT_EQ(untouched[1], 7);
    }
}

// SetContinueReturn450Hz starts the count afresh: the pairs and the pick-up heard before it are
// gone even when its command then fails, and what is heard while it waits counts.
TEST_F(CallProgress, ContinuingThe450HzReportEmptiesTheToneRingEvenWhenItsCommandFails) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "unanswered");
        for (int pair = 1; pair <= 3; ++pair) {
            bus().inject(box, packetOf({5, static_cast<std::uint8_t>(pair), 0, 0}));
        }
        bus().inject(box, packetOf({25}));
        waitForReader(box);
        bus().setWithholdAnswers(box, !answered);
        platform::Clock::setSpeed(answered ? 20 : 400);  // the time-out costs little
        EXPECT_EQ(h.SetContinueReturn450Hz(1), answered ? 1 : -3);
        bus().setWithholdAnswers(box, false);
        unsigned short pair[2];
        EXPECT_EQ(h.Get450HzRecd(pair), -2);
        EXPECT_EQ(h.GetCalledPickUpStatus(), 0);
        if (!answered) {
            bus().inject(box, packetOf({1}));  // completes the command that timed out
            ASSERT_TRUE(eventually([&] { return (h.GetTelStatus() & TS_BUSY) == 0; }));
        }
    }

    // At the command's first poll the box reports a pair, then answers: the pair stays.
    platform::Clock::setSpeed(kSpeed);
    bus().setAnswer(box, 0x0D, std::nullopt);
    std::atomic<bool> heard{false};
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms == 100 && platform::currentThreadName()[0] == 0 && !heard.exchange(true)) {
            bus().inject(box, packetOf({5, 4, 35, 0}));
            bus().inject(box, packetOf({1, 0x0D}));
        }
    });
    EXPECT_EQ(h.SetContinueReturn450Hz(1), 1);
    platform::Clock::setSleepHook({});
    EXPECT_TRUE(heard.load());
    unsigned short pair[2] = {};
    EXPECT_EQ(h.Get450HzRecd(pair), 1);
    EXPECT_EQ(pair[0], 4);
    EXPECT_EQ(pair[1], 35);
}

// Neither ring detects overflow: a writer that laps the reader makes it look empty or short.
TEST_F(CallProgress, TheRingsOverwriteWhatWasNotRead) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    auto sendPairs = [&](int from, int to) {
        for (int pair = from; pair <= to; ++pair) {
            bus().inject(box, packetOf({5, static_cast<std::uint8_t>(pair), 0, 0}));
        }
        waitForReader(box);
    };
    auto takePairs = [&] {
        std::vector<int> firsts;
        unsigned short tones[2];
        // Bounded, so that a broken ring fails instead of hanging.
        for (int i = 0; i < 30 && h.Get450HzRecd(tones) == 1; ++i) {
            firsts.push_back(tones[0]);
        }
        return firsts;
    };
    // Read in step with the writer, across the end of the ring.
    sendPairs(1, 14);
    EXPECT_EQ(takePairs().size(), 14u);
    sendPairs(15, 16);
    EXPECT_EQ(takePairs(), (std::vector<int>{15, 16}));
    // Fifteen unread pairs fill the ring exactly and make it look empty; one more shows alone.
    sendPairs(1, 15);
    EXPECT_TRUE(takePairs().empty());
    sendPairs(16, 16);
    EXPECT_EQ(takePairs(), (std::vector<int>{16}));

    std::vector<std::uint8_t> keys;
    for (int key = 1; key <= 31; ++key) {
        keys.push_back(static_cast<std::uint8_t>(key));
    }
    // Each key is reported once its tone has sounded.
    playUntil(box, bus().sendKeyCodes(box, keys, KeyForm::Single) + keys.size() * kKeyMs);
    unsigned char code[2];
    EXPECT_EQ(h.GetDTMFCode(code), 1);
    EXPECT_EQ(code[0], 31);
    EXPECT_EQ(h.GetDTMFCode(code), -4);
}

TEST_F(CallProgress, KeyCodesInEveryFormTheBoxSendsThem) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    // Keys sent while others still sound follow them.
    bus().sendKeyCodes(box, {1, 2}, KeyForm::Single);
    bus().sendKeyCodes(box, {3, 4, 5, 6}, KeyForm::Triple);  // the short packet brings two 0s
    playUntil(box, bus().sendKeyCodes(box, {7}, KeyForm::Flagged) + kKeyMs);
    std::vector<int> got;
    unsigned char code[2] = {0xEE, 0xEE};
    while (h.GetDTMFCode(code) == 1) {
        EXPECT_EQ(code[1], 0);
        got.push_back(code[0]);
    }
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 0, 0, 7}));

    // Up to three at once; positions without a code keep their value.
    playUntil(box, bus().sendKeyCodes(box, {8}, KeyForm::Single) + kKeyMs);
    unsigned char three[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(h.TestTool_GetDTMFCode(three), 1);
    EXPECT_EQ(std::vector<int>(three, three + 4), (std::vector<int>{8, 0xEE, 0xEE, 0}));
    EXPECT_EQ(h.TestTool_GetDTMFCode(three), -4);
    playUntil(box, bus().sendKeyCodes(box, {9, 10, 11, 12}, KeyForm::Single) + 4 * kKeyMs);
    EXPECT_EQ(h.TestTool_GetDTMFCode(three), 1);
    EXPECT_EQ(std::vector<int>(three, three + 4), (std::vector<int>{9, 10, 11, 0}));
    EXPECT_EQ(h.GetDTMFCode(code), 1);
    EXPECT_EQ(code[0], 12);
}

// The reader (status packets) and the recorder (sound packets) push key codes at the same
// time: none is lost and each side's codes stay in their order.
TEST(KeyRing, TwoWritersAtOnceLoseNoneAndMixNone) {
    // Pushes codes first, first + 1, ... from two threads that start together.
    auto pushTogether = [](transport::DeviceSlot& s, int perWriter) {
        std::atomic<int> ready{0};
        auto writer = [&](int first) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            for (int i = 0; i < perWriter; ++i) {
                transport::pushKeyCode(s, static_cast<std::uint8_t>((first + i) % 256));
            }
        };
        std::thread reader(writer, 1);
        std::thread recorder(writer, 101);
        reader.join();
        recorder.join();
    };

    // Many pushes: a lost store-and-advance leaves the write index behind.
    constexpr int kLong = 500000;
    auto s = std::make_unique<transport::DeviceSlot>();
    pushTogether(*s, kLong);
    EXPECT_EQ(s->line.dtmfIn.load(), 2 * kLong % 30);

    // Few enough to stay inside the ring, so that the order of each side shows.
    constexpr int kPerWriter = 14;
    for (int round = 0; round < 50; ++round) {
        s = std::make_unique<transport::DeviceSlot>();
        pushTogether(*s, kPerWriter);
        std::vector<int> fromReader, fromRecorder;
        for (int i = 0; i < 2 * kPerWriter; ++i) {
            const int code = s->line.dtmfRing[i].load();
            (code >= 101 ? fromRecorder : fromReader).push_back(code);
        }
        ASSERT_EQ(fromReader.size(), std::size_t{kPerWriter}) << "round " << round;
        for (int i = 0; i < kPerWriter; ++i) {
            ASSERT_EQ(fromReader[i], 1 + i) << "round " << round;
            ASSERT_EQ(fromRecorder[i], 101 + i) << "round " << round;
        }
    }
}

TEST_F(CallProgress, DiallingNeedsTheLineAndANumber) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    struct Case {
        const char* what;
        bool offHook;
        std::function<int()> dial;
        int expected;
    };
    const Case cases[] = {
        {"DialNmb on hook", false, [&] { return h.DialNmb("123"); }, -4},
        {"DialNmbCStr on hook", false, [&] { return h.DialNmbCStr("123"); }, -4},
        {"DialNmb, empty text", true, [&] { return h.DialNmb(""); }, -2},
        {"DialNmb, empty text on hook", false, [&] { return h.DialNmb(""); }, -4},
        {"DialNmb, no text", true, [&] { return h.DialNmb(nullptr); }, -2},
        {"DialNmbCStr, empty text on hook", false, [&] { return h.DialNmbCStr(""); }, -2},
    };
    for (const Case& c : cases) {
        h.SetTelStatus(c.offHook ? int{TS_OFFHOOK} : 0);
        EXPECT_EQ(c.dial(), c.expected) << c.what;
    }
    EXPECT_TRUE(bus().commands(box).empty());
    h.SetTelStatus(0);
}

// A call set up as an application does it, against a box that hears a busy tone after the
// dialling and one where the called party picks up.
TEST_F(CallProgress, ACallSetUpSeesTheBoxsReports) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    bus().setCalledPickUp(box, 1500);
    EXPECT_EQ(h.PickUp(), 1);
    EXPECT_EQ(h.SetContinueReturn450Hz(1), 1);
    const std::uint64_t dialStart = platform::Clock::nowMs();
    EXPECT_EQ(h.DialNmb("123"), 1);
    // Three positions of 5 + 5 (10 ms) each before the box answers.
    EXPECT_GE(platform::Clock::nowMs() - dialStart, 300u);
    ASSERT_TRUE(eventually([&] { return h.GetCalledPickUpStatus() == 1; }));
    EXPECT_EQ(h.GetCalledPickUpStatus(), 0);
    EXPECT_EQ(h.ReadBusyBit(), 0);
    EXPECT_EQ(h.PutDown(), 1);

    // The box stands still while the line is taken, then goes on to its first report only: a
    // tone of 350 ms.
    bus().setToneCadence(box, {350, 350});
    const std::uint64_t taken = platform::Clock::nowMs();
    bus().holdTime(box, taken);
    EXPECT_EQ(h.PickUp(), 1);
    bus().holdTime(box, taken + 350);
    ASSERT_TRUE(eventually([&] { return h.ReadBusyBit() == 1; }));
    unsigned short pair[2];
    EXPECT_EQ(h.Get450HzRecd(pair), 1);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 35);
    EXPECT_EQ(h.Get450HzRecd(pair), -2);
    bus().holdTime(box, std::nullopt);
    // The reports stop with the line on hook: what comes in after is only what was on the way.
    EXPECT_EQ(h.PutDown(), 1);
    waitForReader(box);
    EXPECT_EQ(h.SetContinueReturn450Hz(1), 1);
    waitForReader(box);
    EXPECT_EQ(h.Get450HzRecd(pair), -2);
}

}  // namespace
}  // namespace velk::test
