// Playing a file onto the line: where it starts, how far it got, seeking, stopping, the modes,
// and hearing it back in a recording.
#include "SoundFixture.h"

namespace velk::test {
namespace {

class PlaybackTest : public SoundTest {
protected:
    explicit PlaybackTest(std::uint32_t speed = 20) : SoundTest(speed) {}

    // The box answers command 9 but does not start asking for blocks by itself: the test asks,
    // one request at a time.
    void askByHand() { bus().setAnswer(box, 9, packetOf({1, 9})); }

    // One play request; returns once the block it asked for has arrived, or the job ended.
    void request(std::size_t playedAfter) {
        bus().inject(box, packetOf({9}));
        ASSERT_TRUE(eventually([&] {
            return bus().playedSound(box).size() >= playedAfter ||
                   s().player.playFinished.load() == 1;
        }));
    }

    Bytes played() { return bus().playedSound(box); }

    std::vector<Packet> playCommands() {
        std::vector<Packet> sent;
        for (const auto& c : bus().commands(box)) {
            if (c.bytes[0] == 9) {
                sent.push_back(c.bytes);
            }
        }
        return sent;
    }
};

TEST_F(PlaybackTest, TheStartPositionIsAShareOfTheWholeFile) {
    askByHand();
    struct Case {
        std::size_t fileLength;
        int permille;
        std::size_t start;
    };
    for (const Case c : {Case{100000, 500, 50000}, Case{4000999, 500, 2000000}}) {
        SCOPED_TRACE(c.fileLength);
        const Bytes sound =
            patternSound(c.fileLength - 48, static_cast<std::uint32_t>(c.fileLength));
        const std::string file = makeWav("start.wav", sound);
        const std::size_t before = played().size();
        ASSERT_EQ(handle.StartPlaySound(file.c_str(), c.permille, 1, 0, 0), 1);
        request(before + 512);
        const Bytes got = played();
        ASSERT_EQ(got.size(), before + 512);
        EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(before), got.end(),
                               sound.begin() + static_cast<std::ptrdiff_t>(c.start)));
        EXPECT_EQ(handle.StopPlaySound(), 1);
    }
}

TEST_F(PlaybackTest, ProgressCountsTheBlocksReadAgainstTheWholeFile) {
    askByHand();
    struct Case {
        std::size_t sound;  // SIZE_MAX: a file of no bytes at all, not even a header
        int requests;
        std::uint64_t bytes;
        int rate;
    };
    constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    for (const Case c : {Case{kEmpty, 0, 0, 0}, Case{20 * 512, 0, 512, 512 * 1000 / 10288},
                         Case{20 * 512, 9, 10 * 512, 497}, Case{20 * 512, 20, 10288, 1000},
                         Case{20 * 512 + 100, 20, 10388 + 100, 1000 + 100 * 1000 / 10388}}) {
        SCOPED_TRACE(testing::Message() << c.sound << " after " << c.requests);
        std::string file = path("empty.wav");
        if (c.sound == kEmpty) {
            writeFile(file, {});
        } else {
            file = makeWav("progress.wav", patternSound(c.sound));
        }
        const std::size_t before = played().size();
        ASSERT_EQ(handle.StartPlaySound(file.c_str(), 0, 1, 0, 0), 1);
        for (int i = 1; i <= c.requests; ++i) {
            request(before + 512 * static_cast<std::size_t>(i));
        }
        ASSERT_TRUE(eventually([&] { return handle.GetWriteSoundBytes() == c.bytes; }))
            << handle.GetWriteSoundBytes();
        EXPECT_EQ(handle.GetWriteSoundRate(), c.rate);
        EXPECT_EQ(handle.StopPlaySound(), 1);
    }
}

TEST_F(PlaybackTest, SeekingToZeroRestartsAtTheNextBlock) {
    askByHand();
    const Bytes sound = patternSound(8 * 512);
    ASSERT_EQ(handle.StartPlaySound(makeWav("seek.wav", sound).c_str(), 0, 1, 0, 0), 1);
    for (std::size_t i = 1; i <= 3; ++i) {
        request(512 * i);
    }
    handle.SeekFilePointForTelInfo(0);
    request(4 * 512);  // block 3 was read before the seek
    ASSERT_TRUE(eventually([&] { return handle.GetWriteSoundBytes() == 512; }));
    request(5 * 512);
    const Bytes got = played();
    ASSERT_EQ(got.size(), 5 * 512u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4 * 512, sound.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 4 * 512, got.end(), sound.begin()));
    EXPECT_EQ(handle.StopPlaySound(), 1);
}

TEST_F(PlaybackTest, AFileThatRanToItsEndIsStoppedAtOnceAndItsLastBlockPlayedWhole) {
    const Bytes sound = patternSound(2 * 512 + 300);
    ASSERT_EQ(handle.StartPlaySound(makeWav("end.wav", sound).c_str(), 0, 1, 0x1234, 1), 1);
    ASSERT_TRUE(eventually([&] { return s().player.playActive.load() == 0; }));
    EXPECT_EQ(s().player.playFinished.load(), 1);
    EXPECT_EQ(s().sound.playing.load(), 1);  // the recorder stays held until the stop

    // The remainder of the short last block goes out as one more packet, filled with silence.
    Bytes expected = sound;
    expected.resize(3 * 512, 0xD5);
    EXPECT_EQ(played(), expected);
    EXPECT_EQ(playCommands(),
              (std::vector<Packet>{packetOf({9, 1, 1, 0x34, 1}), packetOf({9, 0, 1, 1, 0})}));
    EXPECT_FALSE(bus().playbackOn(box));

    SleepCounter polls;
    polls.install("", 100);
    EXPECT_EQ(handle.StopPlaySound(), 1);
    EXPECT_EQ(polls.count.load(), 0);
    EXPECT_EQ(s().sound.playing.load(), 0);
}

TEST_F(PlaybackTest, ClosingTheBoxsFilesStopsARunningPlaybackFirst) {
    askByHand();
    ASSERT_EQ(
        handle.StartPlaySound(makeWav("close.wav", patternSound(20 * 512)).c_str(), 0, 1, 0, 0), 1);
    request(512);
    ASSERT_EQ(handle.FS_Close(), 1);
    EXPECT_EQ(s().player.playActive.load(), 0);
    EXPECT_EQ(s().sound.playing.load(), 0);
    // The end of the playback went to the box before command 18.
    const auto sent = bus().commands(box);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].bytes, packetOf({9, 0, 1, 1, 0}));
    EXPECT_EQ(sent.back().bytes, packetOf({0x12, 1}));
}

TEST_F(PlaybackTest, APlayEndReportIsReadOnce) {
    askByHand();
    ASSERT_EQ(
        handle.StartPlaySound(makeWav("report.wav", patternSound(20 * 512)).c_str(), 0, 1, 0, 0),
        1);
    ASSERT_TRUE(eventually([&] { return handle.GetWriteSoundBytes() == 512; }));
    bus().inject(box, packetOf({0xD0, 3, 0x20}));
    ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_PLAY_END) != 0; }));
    EXPECT_EQ(handle.GetWriteSoundRate(), 1000);
    EXPECT_EQ(handle.GetWriteSoundRate(), 512 * 1000 / 10288);
    EXPECT_EQ(handle.StopPlaySound(), 1);

    // A recording start clears a report nobody read.
    bus().inject(box, packetOf({0xD0, 3, 0x20}));
    ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_PLAY_END) != 0; }));
    ASSERT_EQ(handle.StartReadSound(path("clears.wav").c_str(), 1), 1);
    EXPECT_EQ(handle.GetWriteSoundRate(), 512 * 1000 / 10288);
    EXPECT_GE(handle.StopReadSound(), 48);
}

TEST_F(PlaybackTest, ModesOtherThanOneAndTwoNeedTheLineUnlessTheyCarryTheHiddenCode) {
    const std::string file = makeWav("modes.wav", patternSound(100 * 512));
    struct Case {
        int mode;
        bool offhook;
        int expected;
        std::uint8_t sentMode;
    };
    for (const Case c :
         {Case{0, false, -4, 0}, Case{3, false, -4, 0}, Case{1, false, 1, 1}, Case{2, false, 1, 2},
          Case{0x6C4D9F13, false, 1, 3}, Case{0x6C4D9F1F, false, 1, 0x0F},
          Case{0x6C4D9F20, false, -4, 0}, Case{0x6C4D9E13, false, -4, 0}, Case{0, true, 1, 0},
          Case{0x105, true, 1, 5}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode 0x" << c.mode);
        handle.SetTelStatus(c.offhook ? TS_OFFHOOK : 0u);
        const std::size_t before = playCommands().size();
        EXPECT_EQ(handle.StartPlaySound(file.c_str(), 0, c.mode, 0x1207, 2), c.expected);
        const auto sent = playCommands();
        if (c.expected != 1) {
            EXPECT_EQ(sent.size(), before);
            continue;
        }
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), packetOf({9, 1, c.sentMode, 0x07, 0}));
        EXPECT_EQ(handle.StopPlaySound(), 1);
        EXPECT_EQ(playCommands().back(), packetOf({9, 0, c.sentMode, 1, 0}));
    }
}

// Real time: the box hears blocks back in one piece only when they come at its pace.
class LoopbackTest : public PlaybackTest {
protected:
    LoopbackTest() : PlaybackTest(1) {}
};

TEST_F(LoopbackTest, APlayedFileIsHeardByteForByteInARecording) {
    ASSERT_EQ(handle.StartReadSound(path("heard.wav").c_str(), 1), 1);
    recordAtLeast(500);
    const Bytes sound = patternSound(3000, 7);
    ASSERT_EQ(handle.StartPlaySound(makeWav("said.wav", sound).c_str(), 0, 1, 0, 0), 1);
    ASSERT_TRUE(eventually([&] { return s().player.playFinished.load() == 1; }));
    EXPECT_EQ(handle.StopPlaySound(), 1);
    // The box plays it at the line's pace, a little behind what it received.
    const auto heard = [&] {
        const Bytes file = readFile(path("heard.wav"));
        return file.size() > 48 &&
               findBytes(Bytes(file.begin() + 48, file.end()), sound) != std::string::npos;
    };
    EXPECT_TRUE(eventually(heard));
    EXPECT_GT(handle.StopReadSound(), 48 + 3000);
    EXPECT_TRUE(heard());
}

// A seek is applied once, before the next block read: from there the file plays on in order.
TEST_F(PlaybackTest, AfterASeekTheFilePlaysOnFromTheNewPosition) {
    askByHand();
    const Bytes sound = patternSound(10 * 512);
    ASSERT_EQ(handle.StartPlaySound(makeWav("seek-on.wav", sound).c_str(), 0, 1, 0, 0), 1);
    request(512);
    // The worker has read block 1 ahead; the seek takes effect after it.
    ASSERT_TRUE(eventually([&] { return handle.GetWriteSoundBytes() == 2 * 512; }));
    handle.SeekFilePointForTelInfo(500);  // 500 of 10288 + 48 bytes: sound byte 2584
    for (std::size_t i = 2; i <= 4; ++i) {
        request(512 * i);
    }
    const Bytes got = played();
    ASSERT_EQ(got.size(), 4 * 512u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * 512, sound.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 2 * 512, got.end(), sound.begin() + 2584));
    EXPECT_EQ(handle.StopPlaySound(), 1);
}

}  // namespace
}  // namespace velk::test
