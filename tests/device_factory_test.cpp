// The echo test of the command path: sends, retries, the notice and what the caller gets back.
#include <array>
#include <numeric>
#include <string>

#include "DeviceFamilyFixture.h"

namespace velk::test {
namespace {

constexpr std::uint8_t kEchoCode = 0xF8;  // the simulated box echoes this code as kind 248

class EchoTest : public DeviceFamilyTest {
protected:
    std::array<std::uint8_t, 64> payload() {
        std::array<std::uint8_t, 64> buf;
        std::iota(buf.begin(), buf.end(), std::uint8_t{0x10});
        return buf;
    }
};

TEST_F(EchoTest, TheEchoComesBackBehindTheFirstFourBytes) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    auto buf = payload();
    const auto sentBuf = buf;
    EXPECT_EQ(handle.Test_End0_WR(kEchoCode, buf.data()), 1);
    // The echo packet whole, kind byte first: the code, three zeros, the first 56 bytes sent.
    std::array<std::uint8_t, 64> expected = sentBuf;
    expected[4] = kEchoCode;
    expected[5] = expected[6] = expected[7] = 0;
    std::copy(sentBuf.begin(), sentBuf.begin() + 56, expected.begin() + 8);
    EXPECT_EQ(buf, expected);
    EXPECT_EQ(bus().commands(box).size(), 1u);
    EXPECT_TRUE(notices().empty());
}

// Three sends of 101 polls each, then the notice; the caller still gets 1 and the echo held
// from before.
TEST_F(EchoTest, WithoutAnEchoItSendsThreeTimesThenShowsTheNotice) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    auto earlier = payload();
    ASSERT_EQ(handle.Test_End0_WR(kEchoCode, earlier.data()), 1);
    bus().setAnswer(box, kEchoCode, std::nullopt);
    fastClockForTimeOuts();

    SleepCounter polls;
    polls.install("", 100);
    auto buf = payload();
    buf.fill(0x33);
    EXPECT_EQ(handle.Test_End0_WR(kEchoCode, buf.data()), 1);
    EXPECT_EQ(polls.count.load(), 3 * 101);
    const auto sent = bus().commands(box);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].bytes, sent[1].bytes);
    EXPECT_EQ(sent[3].bytes, sent[1].bytes);
    EXPECT_EQ(notices(), std::vector<std::string>{"Receive Error!"});
    EXPECT_TRUE(std::equal(buf.begin() + 4, buf.end(), earlier.begin() + 4));
}

// An echo seen within the send's 100 polls ends the test; one seen only after it means the
// packet goes out again.
TEST_F(EchoTest, AnEchoOnTheHundredthPollIsInTime) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setAnswer(box, kEchoCode, std::nullopt);
    fastClockForTimeOuts();  // the echoes come from the polls themselves
    struct Case {
        int echoesFromPoll;
        std::size_t sends;
    };
    for (const Case c : {Case{100, 1}, Case{101, 2}}) {
        const std::size_t before = bus().commands(box).size();
        std::atomic<int> polls{0};
        platform::Clock::setSleepHook([&](std::uint32_t ms) {
            if (ms == 100 && std::string(platform::currentThreadName()).empty() &&
                polls.fetch_add(1) + 1 >= c.echoesFromPoll) {
                bus().inject(box, packetOf({kEchoCode}));
                eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; });
            }
        });
        auto buf = payload();
        EXPECT_EQ(handle.Test_End0_WR(kEchoCode, buf.data()), 1);
        platform::Clock::setSleepHook({});
        // The echo injected on a poll can overtake the writer thread's send of the packet it
        // answers: count the sends once they have reached the box.
        eventually([&] { return bus().commands(box).size() - before >= c.sends; });
        EXPECT_EQ(bus().commands(box).size() - before, c.sends)
            << "echoes from poll " << c.echoesFromPoll;
    }
    EXPECT_TRUE(notices().empty());
}

}  // namespace
}  // namespace velk::test
