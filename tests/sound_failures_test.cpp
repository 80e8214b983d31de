// Sound jobs that fail: a file that cannot be made or opened, a disk that fills, a box that goes
// away. Each ends without a crash, with its file released and a result that claims nothing.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "SoundFixture.h"
#include "Velk/platform/File.h"
#include "Velk/platform/Text.h"
#include "Velk/sound/SoundControl.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/ConnectionNotice.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace velk::test {
namespace {

// Whether this process still holds the file open.
bool heldOpen(const std::string& file) {
#if defined(_WIN32)
    // Exclusive opens fail while anyone holds the file.
    platform::File probe;
    return !probe.open(file.c_str(), platform::File::Mode::ReadExclusive);
#else
    const std::filesystem::path target = std::filesystem::canonical(file);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(fd.path(), ignored) == target) {
            return true;
        }
    }
    return false;
#endif
}

// The 12 s of a stop that times out cost little; the test's polls wait for the box.
class SoundFailureTest : public SoundTest {
protected:
    SoundFailureTest() : SoundTest(50) {}

    void SetUp() override {
        pollsWaitForTheBox(rules);
        SoundTest::SetUp();
    }

    SleepRules rules;

    // A recording job that failed: the recorder is idle, off the pipe, and commands go through.
    void expectRecorderFree() {
        ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
        EXPECT_EQ(s().recordReading.load(), 0);
        EXPECT_EQ(transport::sendAndWait(0, transport::makeCommand(0x1B), transport::kLimitShort),
                  1);
    }

    // The stop of a job that did not end normally: 12 s, the notice, and -3 everywhere.
    void expectUnfinishedStop() {
        EXPECT_EQ(handle.StopReadSound(), -3);
        EXPECT_EQ(notices(), std::vector<std::string>{"In StopReadSound Error!"});
        EXPECT_EQ(handle.ReadRecLength(), 4294967293u);
    }
};

TEST_F(SoundFailureTest, ARecordingIntoAFolderThatIsNotThereEndsUnfinished) {
    const std::string file = path("no-such-folder/x.wav");
    ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
    expectRecorderFree();
    expectUnfinishedStop();
    EXPECT_EQ(handle.CheckWavFileExist(file.c_str()), 0);
    EXPECT_EQ(s().linkNotice.load() & 0x2, 0u);
}

TEST_F(SoundFailureTest, APlaybackOfAMissingFileEndsWithoutClaimingProgress) {
    ASSERT_EQ(handle.StartPlaySound(path("missing.wav").c_str(), 0, 1, 0, 0), 1);
    ASSERT_TRUE(eventually([&] { return s().player.playFinished.load() == 1; }));
    EXPECT_EQ(handle.GetWriteSoundRate(), -1);
    // The box, which asks for blocks until told, is told. A play request of the box completes
    // the end command as its answer does, so the command may still be on its way.
    EXPECT_TRUE(eventually([&] { return !bus().playbackOn(box); }));
    EXPECT_EQ(bus().commands(box).back().bytes, packetOf({9, 0, 1, 1, 0}));
    EXPECT_EQ(handle.StopPlaySound(), 1);
    EXPECT_TRUE(bus().playedSound(box).empty());
}

#if !defined(_WIN32)
// The disk is full after two blocks: the file size limit of the process says so to the writes.
// A real write refused by the system (a file-size limit stands in for a full disk): the file
// keeps the whole blocks that reached it, under its final header, and is released.
TEST_F(SoundFailureTest, ADiskThatFillsKeepsTheBlocksThatReachedItAndReleasesTheFile) {
    const std::string file = path("full.wav");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 48 + 2 * 500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
    expectRecorderFree();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_EQ(handle.StopReadSound(), -3);
    EXPECT_EQ(notices(), std::vector<std::string>{"In StopReadSound Error!"});
    EXPECT_EQ(handle.ReadRecLength(), 48u + 2 * 500);
    EXPECT_EQ(handle.ReadRecError(), EFBIG);
    const Bytes written = readFile(file);
    ASSERT_EQ(written.size(), 48u + 2 * 500);
    EXPECT_EQ(le32At(written, 4), 40u + 2 * 500);
    EXPECT_EQ(le32At(written, 44), 2u * 500);
    EXPECT_FALSE(heldOpen(file));
}
#endif

TEST_F(SoundFailureTest, UnpluggingDuringARecordingReleasesTheFileAndTheNextTakesItsName) {
    const std::string file = path("unplugged.wav");
    ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
    recordAtLeast(500);
    bus().unplug(box);
    ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
    EXPECT_FALSE(heldOpen(file));
    // The recorder's read and the status reader's fail each on their own thread; the stop is
    // refused once the reader has seen the loss.
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 1; }));
    EXPECT_EQ(handle.StopReadSound(), -1);  // not connected
    EXPECT_EQ(le32At(readFile(file), 44), 2016u);

    bus().replug(box);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    expectARecordingRecords(file);
}

TEST_F(SoundFailureTest, UnpluggingDuringAPlaybackEndsItAndReleasesTheFile) {
    const std::string file = makeWav("unplugged.wav", patternSound(400 * 512));
    ASSERT_EQ(handle.StartPlaySound(file.c_str(), 0, 1, 0, 0), 1);
    ASSERT_TRUE(eventually([&] { return !bus().playedSound(box).empty(); }));
    bus().unplug(box);
    ASSERT_TRUE(eventually([&] { return s().player.playFinished.load() == 1; }));
    EXPECT_FALSE(heldOpen(file));
    // The player's write may fail before the status reader's read does.
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 1; }));
    EXPECT_EQ(handle.StopPlaySound(), -1);  // not connected
    EXPECT_LT(handle.GetWriteSoundRate(), 1000);

    bus().replug(box);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    EXPECT_EQ(handle.StopPlaySound(), 1);
    EXPECT_EQ(s().sound.playing.load(), 0);
    expectAPlaybackPlays("again.wav");
}

// A lost connection ends a recording that holds off for a playback, as a failed read would: held
// on, its pipe would never be opened again, the box would stay "not connected", and that would
// refuse the StopPlaySound that ends the hold.
TEST_F(SoundFailureTest, ALostConnectionEndsARecordingHeldByAPlayback) {
    const std::string recording = path("held-by-playback.wav");
    ASSERT_EQ(handle.StartReadSound(recording.c_str(), 1), 1);
    recordAtLeast(500);
    bus().setAnswer(box, 9, packetOf({1, 9}));  // answered, but no request follows
    ASSERT_EQ(handle.StartPlaySound(makeWav("held.wav", patternSound(4 * 512)).c_str(), 0, 1, 0, 0),
              1);
    ASSERT_TRUE(eventually([&] { return s().recordReading.load() == 0; }));

    bus().failNextRead(box, Pipe::Status);
    ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
    EXPECT_FALSE(heldOpen(recording));
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    // The loss was the recording's: once its pipe is back, its mark goes, and the loss with it.
    ASSERT_TRUE(eventually([&] { return s().linkNotice.load() == 0u; }));
    EXPECT_EQ(handle.StopPlaySound(), 1);
    expectUnfinishedStop();
    expectRecorderFree();
}

// The box forgets a stream command with its connection. A recording whose command went out
// before a loss and whose job starts after the reconnection would read a box that sends nothing
// and block there for good, with every command waiting for it to pause: the job ends failed
// instead, and the next recording records.
TEST_F(SoundFailureTest, ARecordingToldBeforeALostConnectionDoesNotReadTheBoxThatCameBack) {
    patient = false;
    const std::uint32_t losses = s().connectionLosses.load();
    bus().setAnswerDelay(box, 1000000);
    rules.add("", 100, [&](int count) {
        if (count != 1) {
            return;
        }
        // Once the stream command has reached the box, its answer still to come:
        ASSERT_TRUE(eventually([&] { return bus().soundStreaming(box); }));
        bus().replug(box);
        ASSERT_TRUE(eventually([&] {
            return handle.IfConnectUSB() == 0 && s().connectionLosses.load() == losses + 1;
        }));
        EXPECT_FALSE(bus().soundStreaming(box));
        bus().setAnswerDelay(box, 0);
        bus().inject(box, packetOf({1, 7}));
    });
    const std::string file = path("told-before-the-loss.wav");
    ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
    ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(handle.StopReadSound(), -3);
    EXPECT_EQ(handle.ReadRecLength(), 4294967293u);
    expectRecorderFree();

    expectARecordingRecords(file);
}

// A box that dropped the stream command, which something else completed: the job reads a box
// that sends nothing. Its stop gives up, as it must, and then has the box stream once more,
// without waiting for the recorder to pause (it cannot): the read returns, the job ends, and the
// recorder and the command channel are free again.
TEST_F(SoundFailureTest, AStopThatGivesUpOnARecorderInItsReadFreesTheRecorder) {
    patient = false;
    bus().setWithholdAnswers(box, true);  // the box takes commands and does nothing
    rules.add("", 100, [&](int count) {
        if (count == 1) {
            ASSERT_TRUE(eventually([&] { return commandTime(box, 7) != 0; }));
            bus().inject(box, packetOf({0x01}));
        }
    });
    const std::string file = path("dropped-stream.wav");
    ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
    ASSERT_TRUE(eventually([&] { return s().recordReading.load() == 1; }));
    bus().setWithholdAnswers(box, false);
    EXPECT_FALSE(bus().soundStreaming(box));

    EXPECT_EQ(handle.StopReadSound(), -3);
    EXPECT_EQ(notices(), std::vector<std::string>{"In StopReadSound Error!"});
    EXPECT_EQ(handle.ReadRecLength(), 4294967293u);
    expectRecorderFree();
    EXPECT_FALSE(bus().soundStreaming(box));  // the stop's own command went out after the wake

    expectARecordingRecords(file);
}

// A host read whose blocks the application has not taken when the connection goes: the
// application's reads are refused until the device is connected again, and the device waits for
// the recorder's pipe. The recorder stops waiting for the application and ends the job, the
// device comes back, and the next host read reads.
TEST_F(SoundFailureTest, AHostReadWaitingForTheApplicationEndsWithALostConnection) {
    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    std::vector<std::uint8_t> buffer(513);
    ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    ASSERT_TRUE(eventually([&] {
        return s().sound.hostReadFullA.load() == 1 && s().sound.hostReadFullB.load() == 1;
    }));
    bus().failNextRead(box, Pipe::Status);
    ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    EXPECT_EQ(handle.CloseReadSoundInPC(), -3);

    ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
    ASSERT_EQ(handle.ReadSoundFromBufferToPC(buffer.data(), 512), 512);
    EXPECT_EQ(std::memcmp(buffer.data(), "stcq", 4), 0);
    EXPECT_GE(handle.CloseReadSoundInPC(), 512);
}

// A loss of the connection while a recording streams is reported by the recording's stop, not
// by the connection notice, whichever worker sees it first and whenever the watcher looks: here
// the watcher is held until everything has happened, the reconnection included. A later loss,
// with nothing streaming, is told.
TEST_F(SoundFailureTest, ALossDuringARecordingIsLeftToItsStopWhicheverWorkerSeesItFirst) {
    struct Case {
        const char* first;
        std::function<void()> loseTheConnection;
    };
    const Case cases[] = {
        {"the status reader",
         [&] {
             bus().failNextRead(box, Pipe::Status);
             ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
         }},
        {"the recorder",
         [&] {
             // The recorder's read fails and its pipe cannot be opened again before the status
             // reader's read fails too.
             bus().setOpenable(box, false);
             bus().failNextRead(box, Pipe::SoundIn);
             ASSERT_TRUE(eventually([&] { return s().recorder.startFlag.load() == 0; }));
             bus().failNextRead(box, Pipe::Status);
             ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 1; }));
             bus().setOpenable(box, true);
         }},
    };
    std::atomic<bool> watcherFree{true};
    const std::atomic<int>& watcherTurns =
        rules.add("QXWatch", 500, rules.holdUntil([&] { return watcherFree.load(); }));
    const std::string lost = platform::cp936ToUtf8(transport::connectionNoticeText(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const std::vector<std::string> before = notices();
        ASSERT_EQ(handle.StartReadSound(path("lost.wav").c_str(), 1), 1);
        recordAtLeast(500);
        watcherFree = false;
        const int turn = watcherTurns.load();
        ASSERT_TRUE(eventually([&] { return watcherTurns.load() > turn; }));  // held

        c.loseTheConnection();
        ASSERT_TRUE(eventually([&] {
            return handle.IfConnectUSB() == 0 && s().recordPipeLost.load() == 0 &&
                   !streamingMarked();
        }));
        const int held = watcherTurns.load();
        watcherFree = true;
        ASSERT_TRUE(eventually([&] { return watcherTurns.load() > held; }));  // it has looked
        EXPECT_EQ(notices(), before);

        EXPECT_EQ(handle.StopReadSound(), -3);
        std::vector<std::string> expected = before;
        expected.push_back("In StopReadSound Error!");
        EXPECT_EQ(notices(), expected);
        bus().failNextRead(box, Pipe::Status);
        expected.push_back(lost);
        EXPECT_TRUE(eventually([&] { return notices().size() == expected.size(); }));
        EXPECT_EQ(notices(), expected);
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    }
}

// The starts and stops whose wait cannot complete give up exactly at their bound and say so.
TEST_F(SoundFailureTest, AStartOrStopThatCannotCompleteGivesUpAtItsBoundAndSaysSo) {
    const std::atomic<int>& polls = rules.add("", 100);
    // The test's polls before the notice; the stop command's after it are not counted.
    std::atomic<int> waits{0};
    rules.add("", 100, [&](int) {
        if (notices().empty()) {
            waits.fetch_add(1);
        }
    });

    // A playback start waits 31 sleeps for a recorder that stays in its read burst.
    s().recordReading.store(1);
    patient = false;
    const int before = polls.load();
    EXPECT_EQ(handle.StartPlaySound(makeWav("late.wav", patternSound(4 * 512)).c_str(), 0, 1, 0, 0),
              -3);
    EXPECT_EQ(polls.load() - before, 31);
    EXPECT_EQ(s().sound.playing.load(), 0);
    s().recordReading.store(0);
    patient = true;

    // Closing a host-read stream waits 61 sleeps for a recorder that never finishes, then
    // shows the notice (and sends its stop command, whose own wait is not counted).
    s().sound.recordFinished.store(0);
    waits = 0;
    EXPECT_EQ(handle.CloseReadSoundInPC(), -3);
    EXPECT_EQ(waits.load(), 61);
    EXPECT_EQ(notices(), std::vector<std::string>{"In StopReadSound Error!"});

    // A recording whose stop command goes unanswered is not reported as stopped.
    ASSERT_EQ(handle.StartReadSound(path("unanswered-stop.wav").c_str(), 1), 1);
    recordAtLeast(500);
    bus().setWithholdAnswers(box, true);
    patient = false;
    EXPECT_EQ(handle.StopReadSound(), -1);
    bus().setWithholdAnswers(box, false);
}

// A device closed while a sound worker waits inside its job (for a play request, for a block to
// send, for the application to read): the close finds the worker gone, not left running with
// its file held until some later open.
TEST_F(SoundFailureTest, ClosingTheDeviceEndsEverySoundJobThatWaitsAndReleasesItsFile) {
    const std::string file = makeWav("closed.wav", patternSound(400 * 512));
    const std::string recording = path("closed-recording.wav");
    const struct {
        const char* job;
        std::function<void()> start;
    } cases[] = {
        {"file recording",
         [&] {
             ASSERT_EQ(handle.StartReadSound(recording.c_str(), 1), 1);
             recordAtLeast(500);
         }},
        {"file playback waiting for a request",
         [&] {
             bus().setAnswer(box, 9, packetOf({1, 9}));  // answered, but no request follows
             ASSERT_EQ(handle.StartPlaySound(file.c_str(), 0, 1, 0, 0), 1);
             // Known once the player has the file open; a probe before that would take the
             // file from it on Windows, where opening it is what tells.
             ASSERT_TRUE(eventually([&] {
                 return s().sound.playFileLength.load() == std::filesystem::file_size(file);
             }));
             ASSERT_TRUE(heldOpen(file));
         }},
        {"host-write playback waiting for a block",
         [&] { ASSERT_EQ(handle.OpenWriteSoundToBuff(), 1); }},
        {"host-read stream nobody reads",
         [&] {
             ASSERT_EQ(handle.OpenReadSoundInPC(1), 1);
             std::uint8_t block[513];
             ASSERT_EQ(handle.ReadSoundFromBufferToPC(block, 512), 512);
             ASSERT_TRUE(eventually([&] {
                 return s().sound.hostReadFullA.load() == 1 && s().sound.hostReadFullB.load() == 1;
             }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
        c.start();
        ASSERT_EQ(s().playerAlive.load() + s().recorderAlive.load(), 2);
        // The close's command may wait out its bound for a recorder that waits for a reader.
        patient = false;
        handle.ExistUSB_IO();
        patient = true;
        EXPECT_EQ(s().playerAlive.load(), 0);
        EXPECT_EQ(s().recorderAlive.load(), 0);
        EXPECT_FALSE(heldOpen(file));
        EXPECT_FALSE(std::filesystem::exists(recording) && heldOpen(recording));
        handle.InitialUSB_IO();
    }
    // The recording the close ended is a finished file.
    const Bytes recorded = readFile(recording);
    ASSERT_GT(recorded.size(), 48u);
    EXPECT_EQ(le32At(recorded, 44), recorded.size() - 48);
}

}  // namespace
}  // namespace velk::test
