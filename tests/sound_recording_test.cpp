// Recording the line into a file: starting and stopping, the events and keys in the sound
// packets, damaged streams, the turns with commands, and a lost pipe.
#include <cstring>
#include <functional>
#include <future>
#include <memory>

#include "SoundFixture.h"
#include "Velk/platform/File.h"
#include "Velk/sound/ClockFields.h"
#include "Velk/sound/SoundControl.h"
#include "Velk/transport/CommandChannel.h"

namespace velk::test {
namespace {

class RecordingTest : public SoundTest {
protected:
    explicit RecordingTest(std::uint32_t speed = 20) : SoundTest(speed) {}

    std::vector<std::uint8_t> keysInRing() {
        std::vector<std::uint8_t> keys;
        for (int i = 0; i < s().line.dtmfIn.load(); ++i) {
            keys.push_back(s().line.dtmfRing[i].load());
        }
        return keys;
    }

    // StopReadSound's result, and how many of its polls of 100 ms came before its notice.
    std::pair<int, int> stopCountingPolls() {
        const std::size_t before = notices().size();
        std::atomic<int> polls{0};
        platform::Clock::setSleepHook([&](std::uint32_t ms) {
            if (ms == 100 && std::string(platform::currentThreadName()).empty() &&
                notices().size() == before) {
                polls.fetch_add(1);
            }
        });
        const int result = handle.StopReadSound();
        platform::Clock::setSleepHook({});
        return {result, polls.load()};
    }
};

TEST_F(RecordingTest, StartChecksTheLineAndTellsTheBoxToStream) {
    struct Case {
        bool cstr;
        int mode;
        bool offhook;
        int expected;
    };
    for (const Case c :
         {Case{false, 0, false, -4}, Case{false, -1, false, -4}, Case{true, 0, false, -4},
          Case{false, 0, true, 1}, Case{false, 0x101, false, 1}, Case{true, 0, true, 1}}) {
        SCOPED_TRACE(testing::Message() << (c.cstr ? "CStrF" : "StartReadSound") << " mode "
                                        << c.mode << " offhook " << c.offhook);
        handle.SetTelStatus(c.offhook ? TS_OFFHOOK | TS_PLAY_END : TS_PLAY_END);
        const std::size_t before = bus().commands(box).size();
        const std::string name = path("start.wav");
        const int started = c.cstr ? handle.StartReadSoundCStrF(name.c_str())
                                   : handle.StartReadSound(name.c_str(), c.mode);
        ASSERT_EQ(started, c.expected);
        const auto sent = bus().commands(box);
        if (started != 1) {
            EXPECT_EQ(sent.size(), before);
            EXPECT_NE(handle.GetTelStatus() & TS_PLAY_END, 0);
            continue;
        }
        EXPECT_EQ(handle.GetTelStatus() & TS_PLAY_END, 0);
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().bytes,
                  packetOf({7, 1, static_cast<std::uint8_t>(c.cstr ? 0 : c.mode)}));
        EXPECT_TRUE(bus().soundStreaming(box));
        EXPECT_GE(handle.StopReadSound(), 48);
        EXPECT_EQ(bus().commands(box).back().bytes, packetOf({7, 0, 0}));
        EXPECT_FALSE(bus().soundStreaming(box));
    }
}

// A start whose stream command the box did not take starts nothing: the recorder would wait in
// its first read for ever and hold every later command behind its pause.
TEST_F(RecordingTest, AStartTheBoxDidNotTakeStartsNothing) {
    const std::string name = path("untaken.wav");
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::function<int()> start;
    };
    const Case cases[] = {
        {"StartReadSound, unanswered", [&] { bus().setWithholdAnswers(box, true); },
         [&] { return handle.StartReadSound(name.c_str(), 1); }},
        {"StartReadSound, lost write", [&] { bus().failNextWrite(box, Pipe::Command); },
         [&] { return handle.StartReadSound(name.c_str(), 1); }},
        {"OpenReadSoundInPC, unanswered", [&] { bus().setWithholdAnswers(box, true); },
         [&] { return handle.OpenReadSoundInPC(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handle.SetTelStatus(TS_PLAY_END);
        c.fault();
        EXPECT_EQ(c.start(), -3);
        EXPECT_NE(handle.GetTelStatus() & TS_PLAY_END, 0);  // an unread report stays
        bus().setWithholdAnswers(box, false);
        EXPECT_EQ(s().recorder.startFlag.load(), 0);
        EXPECT_FALSE(std::filesystem::exists(name));
        // Nothing holds the channel: the next start goes out and records.
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
        ASSERT_EQ(handle.StartReadSound(name.c_str(), 1), 1);
        recordAtLeast(500);
        EXPECT_GE(handle.StopReadSound(), 48 + 500);
        std::filesystem::remove(name);
    }
}

TEST_F(RecordingTest, TheEventByteChangesTheStatusWordUnlessItsTopBitIsSet) {
    struct Case {
        std::uint8_t event;
        std::uint32_t expected;  // from TS_OFFHOOK | TS_PHONE
    };
    for (const Case c :
         {Case{0x84, TS_OFFHOOK | TS_PHONE}, Case{0x06, TS_BUSY_TONE},
          Case{0x02, TS_OFFHOOK | TS_PHONE | TS_BUSY_TONE},
          Case{0x08, TS_OFFHOOK | TS_PHONE | TS_PHONE_LATCH}, Case{0x10, TS_OFFHOOK},
          Case{0x18, TS_OFFHOOK | TS_PHONE_LATCH}, Case{0x61, TS_OFFHOOK | TS_PHONE}}) {
        SCOPED_TRACE(testing::Message() << "event 0x" << std::hex << int(c.event));
        handle.SetTelStatus(TS_OFFHOOK | TS_PHONE);
        const std::uint8_t keysBefore = s().line.dtmfIn.load();
        bus().queueSoundEvent(box, c.event, 5);
        ASSERT_EQ(handle.StartReadSound(path("events.wav").c_str(), 1), 1);
        recordAtLeast(500);
        ASSERT_GE(handle.StopReadSound(), 48 + 500);
        EXPECT_EQ(static_cast<std::uint32_t>(handle.GetTelStatus()), c.expected);
        // The key byte counts only where the event byte does.
        EXPECT_EQ(s().line.dtmfIn.load(), (keysBefore + ((c.event & 0x80) ? 0 : 1)) % 30);
    }
}

TEST_F(RecordingTest, TheThirtyFirstKeyOverwritesTheFirst) {
    for (std::uint8_t key = 1; key <= 31; ++key) {
        bus().queueSoundEvent(box, 0, key);
    }
    ASSERT_EQ(handle.StartReadSound(path("keys.wav").c_str(), 1), 1);
    ASSERT_TRUE(eventually([&] { return s().line.dtmfIn.load() == 1; }));
    EXPECT_GE(handle.StopReadSound(), 48 + 16 * 500);
    EXPECT_EQ(s().line.dtmfRing[0].load(), 31);
    EXPECT_EQ(s().line.dtmfRing[1].load(), 2);
    EXPECT_EQ(s().line.dtmfRing[29].load(), 30);
}

// Packets 0..5 carry keys 1..6; what reaches the ring first tells which pairs were dropped.
TEST_F(RecordingTest, ADamagedPairIsDroppedWholeAndTheStreamRealigned) {
    enum class Damage {
        SecondSignature,
        FirstSignature,
        Shift64,
        Shift192,
        Cancelled,
        CancelledShift
    };
    struct Case {
        Damage damage;
        std::vector<std::uint8_t> keys;
    };
    for (const Case& c :
         {Case{Damage::SecondSignature, {3, 4, 5, 6}},
          // No signature anywhere in the read: 256 bytes (packet 2) go too.
          Case{Damage::FirstSignature, {4, 5, 6}}, Case{Damage::Shift64, {3, 4, 5, 6}},
          Case{Damage::Shift192, {3, 4, 5, 6}}, Case{Damage::Cancelled, {1, 2, 3, 4, 5, 6}},
          // A shift of no whole step would never realign; cancelled, it never goes out.
          Case{Damage::CancelledShift, {1, 2, 3, 4, 5, 6}}}) {
        SCOPED_TRACE(static_cast<int>(c.damage));
        // A fresh box numbers its packets from 0.
        handle.ExistUSB_IO();
        bus().reset();
        box = plugAndOpen(handle);
        handle.SetTelStatus(0);
        s().line.dtmfIn.store(0);
        for (std::uint8_t key = 1; key <= 6; ++key) {
            bus().queueSoundEvent(box, 0, key);
        }
        switch (c.damage) {
            case Damage::SecondSignature:
                bus().breakSoundSignature(box, 1);
                break;
            case Damage::FirstSignature:
                bus().breakSoundSignature(box, 0);
                break;
            case Damage::Shift64:
                bus().shiftSoundStream(box, 64);
                break;
            case Damage::Shift192:
                bus().shiftSoundStream(box, 192);
                break;
            case Damage::Cancelled:
                bus().breakSoundSignature(box, 1);
                bus().cancelPendingFailures(box);
                break;
            case Damage::CancelledShift:
                bus().shiftSoundStream(box, 100);
                bus().cancelPendingFailures(box);
                break;
        }
        ASSERT_EQ(handle.StartReadSound(path("damaged.wav").c_str(), 1), 1);
        ASSERT_TRUE(eventually([&] { return bus().soundPairsMade(box) >= 6; }));
        recordAtLeast(2 * 500);
        const int length = handle.StopReadSound();
        EXPECT_EQ(keysInRing(), c.keys);
        // Every pair that was recorded is whole: silence only.
        const Bytes file = readFile(path("damaged.wav"));
        ASSERT_EQ(file.size(), static_cast<std::size_t>(length));
        EXPECT_TRUE(
            std::all_of(file.begin() + 48, file.end(), [](std::uint8_t b) { return b == 0xD5; }));
    }
}

TEST_F(RecordingTest, ACommandWaitsForThePauseAndTheRecorderHoldsUntilItIsAnswered) {
    ASSERT_EQ(handle.StartReadSound(path("turns.wav").c_str(), 1), 1);
    recordAtLeast(500);
    bus().setWithholdAnswers(box, true);

    // While the command is out, the recorder only holds: it reads nothing, records nothing. The
    // box answers at the recorder's fifth hold.
    std::atomic<int> holds{0};
    std::atomic<bool> quiet{true};
    std::atomic<std::int32_t> heldAt{-1};
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms != 100 || std::string(platform::currentThreadName()) != "QXDrv2" ||
            !hasBits(s(), TS_BUSY)) {
            return;
        }
        std::int32_t expected = -1;
        heldAt.compare_exchange_strong(expected, s().sound.recordLength.load());
        if (s().recordReading.load() != 0 || s().sound.recordLength.load() != heldAt.load()) {
            quiet = false;
        }
        if (holds.fetch_add(1) + 1 == 5) {
            bus().inject(box, packetOf({1}));
        }
    });
    EXPECT_EQ(transport::sendAndWait(0, transport::makeCommand(0x1B), transport::kLimitShort), 1);
    EXPECT_EQ(s().recordPause.load(), 0);
    ASSERT_TRUE(eventually([&] { return !hasBits(s(), TS_BUSY); }));
    platform::Clock::setSleepHook({});
    bus().setWithholdAnswers(box, false);
    EXPECT_GE(holds.load(), 5);
    EXPECT_TRUE(quiet.load());

    // And goes on afterwards.
    recordAtLeast(heldAt.load() + 500);
    EXPECT_GT(handle.StopReadSound(), heldAt.load() + 48);
}

TEST_F(RecordingTest, GetYearToGetSecWriteTheLocalTimeAsDigits) {
    std::tm january{};
    january.tm_year = 2014 - 1900;
    january.tm_mon = 0;
    january.tm_mday = 5;
    january.tm_hour = 7;
    january.tm_min = 0;
    january.tm_sec = 9;
    struct Case {
        sound::ClockField field;
        const char* text;
    };
    for (const Case c :
         {Case{sound::ClockField::Year, "2014"}, Case{sound::ClockField::Month, "01"},
          Case{sound::ClockField::Day, "05"}, Case{sound::ClockField::Hour, "07"},
          Case{sound::ClockField::Minute, "00"}, Case{sound::ClockField::Second, "09"}}) {
        char out[8];
        std::memset(out, 'x', sizeof out);
        sound::writeClockField(january, c.field, out);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(out[std::strlen(c.text) + 1], 'x');  // nothing written past the zero
    }

    // The members read the clock anew; a device is not needed.
    CHusb_IO none(7);
    char year[5];
    char second[3];
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::tm before = sound::localTimeNow();
        EXPECT_EQ(none.GetYear(year), 1);
        EXPECT_EQ(none.GetSec(second), 1);
        if (sound::localTimeNow().tm_sec == before.tm_sec) {
            EXPECT_EQ(std::atoi(year), before.tm_year + 1900);
            EXPECT_EQ(std::atoi(second), before.tm_sec);
            EXPECT_EQ(std::strlen(second), 2u);
            break;
        }
    }
}

// A clock a hundred times as fast: the recorder's 30 s hold and the 12 s stop cost little. The
// test's polls wait for the box.
class RecordingHoldTest : public RecordingTest {
protected:
    RecordingHoldTest() : RecordingTest(100) {}

    void SetUp() override {
        pollsWaitForTheBox(rules);
        RecordingTest::SetUp();
    }

    SleepRules rules;
};

TEST_F(RecordingHoldTest, ACommandOutstandingFor301PollsEndsTheRecordingNormally) {
    const std::atomic<int>& holds = rules.add("QXDrv2", 100);
    ASSERT_EQ(handle.StartReadSound(path("held.wav").c_str(), 1), 1);
    recordAtLeast(500);
    bus().setWithholdAnswers(box, true);
    const int holdsBefore = holds.load();
    // Outstanding with nobody waiting for it, it holds the recorder until its bound.
    unsigned char raw[64] = {0x1B};
    ASSERT_EQ(handle.Write_Data_to_USB(raw), 1);
    ASSERT_TRUE(eventually([&] { return s().sound.recordFinished.load() == 1; }));
    EXPECT_EQ(holds.load() - holdsBefore, 301);
    EXPECT_EQ(s().sound.recordOn.load(), 0);
    EXPECT_FALSE(streamingMarked());

    // Answer the command that is still outstanding, so the stop can go out.
    bus().setWithholdAnswers(box, false);
    bus().inject(box, packetOf({1}));
    ASSERT_TRUE(eventually([&] { return !hasBits(s(), TS_BUSY); }));
    const int length = handle.StopReadSound();
    const Bytes file = readFile(path("held.wav"));
    ASSERT_EQ(file.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(le32At(file, 4), static_cast<std::uint32_t>(length - 8));
    EXPECT_EQ(le32At(file, 44), static_cast<std::uint32_t>(length - 48));
    EXPECT_TRUE(notices().empty());
}

// A job whose stop gave up still has its file; a start before it has ended is refused, not
// taken by the old job (which would go on in its own file and never make the new one).
TEST_F(RecordingHoldTest, AStartWhileTheLastJobIsStillEndingIsRefused) {
    ASSERT_EQ(handle.StartReadSound(path("old.wav").c_str(), 1), 1);
    recordAtLeast(500);
    // The recorder waits in a read that does not end; the stop command cannot pause it either.
    bus().setSoundPaused(box, true);
    ASSERT_TRUE(bus().waitForBlockedReads(box, Pipe::SoundIn, 1, 10000));
    patient = false;
    EXPECT_EQ(handle.StopReadSound(), -1);
    patient = true;
    ASSERT_EQ(s().recorder.startFlag.load(), 1);

    const std::size_t sent = bus().commands(box).size();
    EXPECT_EQ(handle.StartReadSound(path("new.wav").c_str(), 1), -2);
    EXPECT_EQ(handle.OpenReadSoundInPC(1), -2);
    EXPECT_EQ(bus().commands(box).size(), sent);

    // Once the old job has ended, the next starts cleanly in its own file. The old job's late
    // end leaves the failure its stop reported.
    bus().setSoundPaused(box, false);
    ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
    EXPECT_EQ(handle.ReadRecLength(), 4294967293u);
    ASSERT_EQ(handle.StartReadSound(path("new.wav").c_str(), 1), 1);
    recordAtLeast(500);
    const int length = handle.StopReadSound();
    EXPECT_GE(length, 48 + 500);
    EXPECT_EQ(readFile(path("new.wav")).size(), static_cast<std::size_t>(length));
}

// A job that has ended failed is not waited for: the stop says so at once.
TEST_F(RecordingHoldTest, AFailedReadAbandonsTheJobAndTheStopSaysSoAtOnce) {
    ASSERT_EQ(handle.StartReadSound(path("lost.wav").c_str(), 1), 1);
    recordAtLeast(500);
    bus().failNextRead(box, Pipe::SoundIn);
    ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
    EXPECT_GE(bus().pipeResets(box, Pipe::SoundIn), 1);
    EXPECT_EQ(handle.ReadRecError(), -1);  // the box's stream, not the system, failed

    EXPECT_EQ(stopCountingPolls(), std::make_pair(-3, 0));
    EXPECT_EQ(notices(), std::vector<std::string>{"In StopReadSound Error!"});
    EXPECT_EQ(handle.ReadRecLength(), 4294967293u);
    // The abandoned file keeps its provisional sizes, and is released.
    const Bytes file = readFile(path("lost.wav"));
    ASSERT_GE(file.size(), 48u);
    EXPECT_EQ(le32At(file, 4), 16376u);
    EXPECT_EQ(le32At(file, 44), 2016u);
    std::filesystem::remove(path("lost.wav"));
    EXPECT_EQ(handle.CheckWavFileExist(path("lost.wav").c_str()), 0);

    // A stop that did wait for a job that never ended waits its 121 polls.
    s().sound.recordFinished.store(0);
    EXPECT_EQ(stopCountingPolls(), std::make_pair(-3, 121));
}

// A disk that fills during a recording, through the file layer's seam: it takes the bytes up to
// file offset `room` and no more. The recording keeps its blocks that reached the disk whole,
// with the final sizes, and says why it ended.
class FullDiskTest : public RecordingTest {
protected:
    void TearDown() override {
        platform::File::setWriteRoomForTests({});
        RecordingTest::TearDown();
    }
};

TEST_F(FullDiskTest, ARecordingKeepsTheBlocksThatReachedTheDiskAndTheStopSaysSoAtOnce) {
    constexpr std::uint32_t kNoFile = 0;
    const struct {
        const char* what;
        std::uint64_t room;
        bool headerRewriteFits;
        std::uint32_t fileSize;  // kNoFile: no file is left
        bool finalSizes;
        // ReadRecLength once the job has ended, and after the stop.
        unsigned lengthEnded;
        unsigned lengthStopped;
    } cases[] = {
        {"full after two blocks and part of a third", 48 + 2 * 500 + 200, true, 48 + 2 * 500, true,
         48 + 2 * 500, 48 + 2 * 500},
        {"full after the header: an empty recording", 48, true, 48, true, 48, 48},
        {"full from the start: no file", 0, true, kNoFile, false, 0, 4294967293u},
        {"the final header fails too: the provisional one stays", 48 + 2 * 500 + 200, false,
         48 + 2 * 500, false, 2 * 500, 4294967293u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("full.wav");
        // Owned by the seam, which the recorder may still call after a failed assertion.
        auto headerWrites = std::make_shared<std::atomic<int>>(0);
        platform::File::setWriteRoomForTests(
            [headerWrites, c](std::uint64_t offset, std::size_t size) {
                if (offset == 0 && headerWrites->fetch_add(1) > 0 && !c.headerRewriteFits) {
                    return std::size_t{0};
                }
                return static_cast<std::size_t>(
                    offset >= c.room ? 0 : std::min<std::uint64_t>(size, c.room - offset));
            });
        ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
        ASSERT_TRUE(
            eventually([&] { return sound::recordEndedFailed(s().sound.recordFinished.load()); }));
        platform::File::setWriteRoomForTests({});
        EXPECT_EQ(handle.ReadRecError(), platform::File::diskFullError);
        EXPECT_EQ(handle.ReadRecLength(), c.lengthEnded);

        const std::size_t noticesBefore = notices().size();
        EXPECT_EQ(stopCountingPolls(), std::make_pair(-3, 0));
        EXPECT_EQ(notices().size(), noticesBefore + 1);
        EXPECT_EQ(handle.ReadRecLength(), c.lengthStopped);

        ASSERT_EQ(std::filesystem::exists(file), c.fileSize != kNoFile);
        if (c.fileSize != kNoFile) {
            const Bytes written = readFile(file);
            ASSERT_EQ(written.size(), c.fileSize);
            const std::uint32_t sound = c.fileSize - 48;
            EXPECT_EQ(le32At(written, 4), c.finalSizes ? sound + 40 : 16376u);
            EXPECT_EQ(le32At(written, 44), c.finalSizes ? sound : 2016u);
            std::filesystem::remove(file);
        }
    }

    // The device goes on: the next recording ends normally, with nothing to report.
    ASSERT_EQ(handle.StartReadSound(path("after.wav").c_str(), 1), 1);
    recordAtLeast(500);
    const int length = handle.StopReadSound();
    EXPECT_GE(length, 48 + 500);
    EXPECT_EQ(readFile(path("after.wav")).size(), static_cast<std::size_t>(length));
    EXPECT_EQ(handle.ReadRecError(), 0);
}

// A command raised during a burst takes the recorder off the pipe after the read under way,
// not at the burst's end: here the burst's first read, at the box's pace, which the box keeps
// waiting until the command asks for the pause. The command goes unanswered, so the recorder
// then holds and what it read stays as it was.
TEST_F(RecordingHoldTest, ACommandTakesTheRecorderOffThePipeAfterTheReadUnderWay) {
    bus().setSoundPaused(box, true);
    ASSERT_EQ(handle.StartReadSound(path("paused.wav").c_str(), 1), 1);
    ASSERT_TRUE(bus().waitForBlockedReads(box, Pipe::SoundIn, 1, 10000));
    ASSERT_EQ(s().sound.recordLength.load(), 0);

    std::atomic<bool> pausing{true};
    rules.add("", 100, [&](int) {
        if (pausing.exchange(false)) {
            bus().setSoundPaused(box, false);
            EXPECT_TRUE(rules.waitFor([&] { return s().recordReading.load() == 0; }));
        }
    });
    patient = false;
    bus().setWithholdAnswers(box, true);
    unsigned char raw[64] = {0x1B};
    ASSERT_EQ(handle.Write_Data_to_USB(raw), 1);
    EXPECT_EQ(s().sound.recordLength.load(), 500);

    bus().setWithholdAnswers(box, false);
    bus().inject(box, packetOf({1}));
    ASSERT_TRUE(eventually([&] { return !hasBits(s(), TS_BUSY); }));
    patient = true;
    EXPECT_GE(handle.StopReadSound(), 48 + 500);
}

// During a playback the recorder keeps off the pipe in its poll of 10 ms, reading nothing, and
// goes on once the playback is stopped.
TEST_F(RecordingHoldTest, APlaybackHoldsTheRecorderInItsPollOfTenMilliseconds) {
    ASSERT_EQ(handle.StartReadSound(path("recorded.wav").c_str(), 1), 1);
    recordAtLeast(500);
    bus().setAnswer(box, 9, packetOf({1, 9}));  // answered, but no request follows
    const std::atomic<int>& turns = rules.add("QXDrv2", 10);
    ASSERT_EQ(
        handle.StartPlaySound(makeWav("played.wav", patternSound(4 * 512)).c_str(), 0, 1, 0, 0), 1);
    ASSERT_TRUE(eventually([&] { return turns.load() >= 1; }));
    const std::int32_t heldAt = s().sound.recordLength.load();
    ASSERT_TRUE(eventually([&] { return turns.load() >= 20; }));
    EXPECT_EQ(s().sound.recordLength.load(), heldAt);
    EXPECT_EQ(s().recordReading.load(), 0);

    EXPECT_EQ(handle.StopPlaySound(), 1);
    recordAtLeast(heldAt + 500);
    EXPECT_GE(handle.StopReadSound(), heldAt + 48 + 500);
}

}  // namespace
}  // namespace velk::test
