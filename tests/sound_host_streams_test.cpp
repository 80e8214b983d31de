// The host-side streams: the application reads the line's packet pairs and writes sound to
// play, through the slot's buffers.
#include <cstring>
#include <future>

#include "SoundFixture.h"

namespace velk::test {
namespace {

// Real time: a block handed over must be taken within the 200 ms the write gives it. Waits that
// run out on purpose speed the clock up.
class HostStreamTest : public SoundTest {
protected:
    HostStreamTest() : SoundTest(1) {}

    // The sound bytes of packet pairs read from the stream, headers left out.
    static Bytes soundOf(const Bytes& pairs) {
        Bytes sound;
        for (std::size_t at = 0; at + 256 <= pairs.size(); at += 256) {
            sound.insert(sound.end(), pairs.begin() + static_cast<std::ptrdiff_t>(at + 6),
                         pairs.begin() + static_cast<std::ptrdiff_t>(at + 256));
        }
        return sound;
    }

    static bool startsPacket(const std::uint8_t* at) { return std::memcmp(at, "stcq", 4) == 0; }
};

TEST_F(HostStreamTest, ReadsDeliverTheCountAskedForAndAZeroByteAfterIt) {
    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    EXPECT_EQ(bus().commands(box).back().bytes, packetOf({7, 1, 1}));
    std::vector<std::uint8_t> buffer(2048, 'x');

    EXPECT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    EXPECT_TRUE(startsPacket(&buffer[0]));
    EXPECT_TRUE(startsPacket(&buffer[256]));
    EXPECT_EQ(buffer[512], 0);

    // 512 bytes of one block and 488 of the next; the next call starts with a block of its own.
    std::fill(buffer.begin(), buffer.end(), 'x');
    EXPECT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 1000), 1000);
    EXPECT_TRUE(startsPacket(&buffer[0]));
    EXPECT_TRUE(startsPacket(&buffer[512]));
    EXPECT_EQ(buffer[1000], 0);
    EXPECT_EQ(buffer[1001], 'x');
    EXPECT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    EXPECT_TRUE(startsPacket(&buffer[0]));

    EXPECT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 0), 0);
    EXPECT_EQ(buffer[0], 0);

    // The raw bytes the worker read, one block ahead of the application at most.
    const int length = handle.CloseReadSoundInPC();
    EXPECT_GE(length, 4 * 512);
    EXPECT_EQ(length % 512, 0);
    EXPECT_EQ(bus().commands(box).back().bytes, packetOf({7, 0, 0}));
    EXPECT_EQ(s().sound.hostReadMode.load(), 1);
}

TEST_F(HostStreamTest, AWriteSendsWholePacketsOnlyAndBothStreamsRunAtOnce) {
    // What a file playback before it left.
    s().sound.playFileLength.store(1884);
    s().sound.playedBytes.store(1884);
    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    ASSERT_EQ(handle.OpenWriteSoundToBuff(), 1);
    // Neither a command nor a hold of the recorder.
    EXPECT_EQ(s().sound.playing.load(), 0);

    const Bytes said = patternSound(700, 3);
    EXPECT_EQ(handle.WriteSoundFromPCToBuffer(said.data(), 700), 512);
    EXPECT_EQ(handle.WriteSoundFromPCToBuffer(said.data(), 0), 512);
    ASSERT_TRUE(eventually([&] { return bus().playedSound(box).size() == 512; }));
    EXPECT_EQ(bus().playedSound(box), Bytes(said.begin(), said.begin() + 512));
    // The stream's own bytes; it has no length to give a rate.
    EXPECT_EQ(handle.GetWriteSoundBytes(), 700u);
    EXPECT_EQ(handle.GetWriteSoundRate(), 0);

    // What was played comes back in the stream that reads the line.
    Bytes heard;
    std::vector<std::uint8_t> buffer(513);
    for (int block = 0; block < 64 && findBytes(heard, Bytes(said.begin(), said.begin() + 512)) ==
                                          std::string::npos;
         ++block) {
        ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
        const Bytes sound = soundOf(Bytes(buffer.begin(), buffer.begin() + 512));
        heard.insert(heard.end(), sound.begin(), sound.end());
    }
    EXPECT_NE(findBytes(heard, Bytes(said.begin(), said.begin() + 512)), std::string::npos);

    EXPECT_EQ(handle.CloseWriteSoundToBuff(), 1);
    EXPECT_EQ(s().player.playActive.load(), 0);
    EXPECT_EQ(bus().commands(box).back().bytes[0], 9);
    EXPECT_EQ(bus().commands(box).back().bytes[1], 0);
    EXPECT_GE(handle.CloseReadSoundInPC(), 512);
}

TEST_F(HostStreamTest, ACloseBeforeTheFirstReadEndsTheStreamAtOnce) {
    // The recorder is held in its wait for the first read request (a poll of 1 ms) until the
    // close waits for it; the close's first poll then waits until the job has ended. Ending at
    // once is ending at the recorder's next look, with no poll of its own after the close.
    std::atomic<bool> closeWaits{false};
    std::atomic<int> finishWaits{0};
    std::atomic<int> requestPollsAtClose{-1};
    SleepRules rules;
    const std::atomic<int>& requestPolls =
        rules.add("QXDrv2", 1, rules.holdUntil([&] { return closeWaits.load(); }));
    rules.add("", 100, [&](int) {
        if (s().sound.recordFinished.load() != 0) {
            return;  // the stop command's answer
        }
        finishWaits.fetch_add(1);
        requestPollsAtClose = requestPolls.load();
        closeWaits = true;
        EXPECT_TRUE(rules.waitFor([&] { return s().sound.recordFinished.load() != 0; }));
    });
    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    ASSERT_TRUE(eventually([&] { return requestPolls.load() == 1; }));
    EXPECT_EQ(handle.CloseReadSoundInPC(), 0);
    EXPECT_EQ(finishWaits.load(), 1);
    EXPECT_EQ(requestPolls.load(), requestPollsAtClose.load());
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(s().recordReading.load(), 0);

    // Nothing more comes: a read says so without waiting for its bound.
    std::vector<std::uint8_t> buffer(513, 'x');
    EXPECT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), -2);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(handle.CloseWriteSoundToBuff(), 1);  // never opened
}

TEST_F(HostStreamTest, AReadWaitsForEachBlockAtMostSixSeconds) {
    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    std::vector<std::uint8_t> buffer(513);
    ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    // The box goes quiet: once the blocks read ahead are taken, a read waits out its bound.
    bus().setSoundPaused(box, true);
    platform::Clock::setSpeed(200);
    SleepCounter polls;
    polls.install("", 1);
    int result = 512;
    for (int read = 0; read < 4 && result == 512; ++read) {
        polls.count = 0;
        result = handle.ReadSoundFromBufferToPC(buffer.data(), 512);
    }
    EXPECT_EQ(result, -3);
    EXPECT_EQ(polls.count.load(), 6001);
    platform::Clock::setSleepHook({});
    platform::Clock::setSpeed(1);

    // The stream goes on when the box does.
    bus().setSoundPaused(box, false);
    EXPECT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    EXPECT_TRUE(startsPacket(buffer.data()));
    EXPECT_GE(handle.CloseReadSoundInPC(), 3 * 512);
}

TEST_F(HostStreamTest, AWriteNobodyTakesTimesOutAndItsBlockGoesFirstNextTime) {
    const Bytes first = patternSound(512, 1);
    const Bytes second = patternSound(512, 2);
    platform::Clock::setSpeed(20);
    SleepCounter polls;
    polls.install("", 2);
    EXPECT_EQ(handle.WriteSoundFromPCToBuffer(first.data(), 512), -3);
    EXPECT_EQ(polls.count.load(), 101);
    // The block left behind is not overwritten: this one is refused instead.
    polls.count = 0;
    EXPECT_EQ(handle.WriteSoundFromPCToBuffer(second.data(), 512), -3);
    EXPECT_EQ(polls.count.load(), 101);
    platform::Clock::setSleepHook({});
    platform::Clock::setSpeed(1);

    ASSERT_EQ(handle.OpenWriteSoundToBuff(), 1);
    EXPECT_EQ(handle.WriteSoundFromPCToBuffer(second.data(), 512), 512);
    ASSERT_TRUE(eventually([&] { return bus().playedSound(box).size() == 1024; }));
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(bus().playedSound(box), both);
    EXPECT_EQ(handle.CloseWriteSoundToBuff(), 1);
}

// A stream opened again starts empty: what the last one left in its buffers, unread, is not
// handed out.
TEST_F(HostStreamTest, AStreamOpenedAgainHandsOutNothingTheLastOneLeft) {
    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    std::vector<std::uint8_t> buffer(513);
    ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    ASSERT_TRUE(eventually([&] {
        return s().sound.hostReadFullA.load() == 1 && s().sound.hostReadFullB.load() == 1;
    }));
    EXPECT_GE(handle.CloseReadSoundInPC(), 512);
    ASSERT_EQ(s().sound.hostReadFullA.load() + s().sound.hostReadFullB.load(), 2);
    std::fill_n(s().sound.hostReadBufA, 512, 'x');
    std::fill_n(s().sound.hostReadBufB, 512, 'x');

    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    EXPECT_TRUE(startsPacket(buffer.data()));
    EXPECT_GE(handle.CloseReadSoundInPC(), 512);
}

// A block the worker read for a count of 256 ends with its zero byte; a read for 512 that takes
// it gets that zero and what the buffer held beyond it.
TEST_F(HostStreamTest, ABlockReadForASmallerCountCarriesItsZeroIntoALargerRead) {
    std::fill_n(s().sound.hostReadBufA, 528, 'x');
    std::fill_n(s().sound.hostReadBufB, 528, 'x');
    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    std::vector<std::uint8_t> buffer(513);
    ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 256), 256);  // from A
    // B, and A again, filled with blocks of 256 before the count changes.
    ASSERT_TRUE(eventually([&] {
        return s().sound.hostReadFullA.load() == 1 && s().sound.hostReadFullB.load() == 1;
    }));
    ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);  // from B
    EXPECT_EQ(buffer[256], 0);
    EXPECT_EQ(buffer[257], 'x');
    EXPECT_EQ(buffer[512], 0);
    EXPECT_GE(handle.CloseReadSoundInPC(), 512);
}

}  // namespace
}  // namespace velk::test
