// Unplugs the box at random moments of recordings and of playbacks, and plugs it back. Each
// interrupted job must end by itself with its file released, a recording's header final or
// visibly provisional and every pair it counted in the file, a result that claims nothing it
// did not do; and the job after it must run cleanly from start to end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "Parts.h"
#include "ProcessCounts.h"
#include "Recordings.h"
#include "Velk/sim/SimBus.h"
#include "Velk/transport/DeviceSlot.h"
#include "WatchedDevice.h"

namespace velk::soak {
namespace {

const std::string kPart = "unplug";

// How long the workers may take to notice an unplugged box and end their job: the reader's
// failed read, its 500 ms before it drops the pipes, a burst of 32 reads or a play request.
constexpr std::uint64_t kJobEndMs = 5000;
// A re-plugged box is connected again within about 100 ms plus the opens.
constexpr std::uint64_t kReconnectMs = 3000;

class Unplugger {
public:
    Unplugger(SoakRun& run, WatchedDevice& device, int box)
        : run_(run),
          device_(device),
          box_(box),
          slot_(*transport::findSlot(0)),
          random_(run.random(kPart)) {}

    // One recording interrupted by an unplug, then one clean recording.
    void recordingCycle(int cycle) {
        const std::string file = run_.path("unplug-rec-" + std::to_string(cycle % 3) + ".wav");
        const std::string tag = "recording cycle " + std::to_string(cycle) + ": ";
        // A job interrupted before it made its file must not be judged by an older one.
        std::filesystem::remove(file);
        if (device_.StartReadSound(file, 1) != 1) {
            run_.fail(kPart, tag + "StartReadSound failed");
            return;
        }
        // Anywhere from before the stream set-up to a few pairs in.
        const int pairs = std::uniform_int_distribution<int>(0, 6)(random_);
        waitFor([&] { return slot_.sound.recordLength.load() >= pairs * 500; }, 2000);
        sleepClock(std::uniform_int_distribution<int>(0, 70)(random_));
        bus().unplug(box_);

        if (!waitFor([&] { return slot_.recorder.startFlag.load() == 0; }, kJobEndMs)) {
            run_.fail(kPart, tag + "the recording did not end after the unplug " +
                                 describeDevice(0, box_));
        }
        waitForLoss(tag);
        ++recordingsEnded_;
        run_.expect(!heldOpen(file), kPart, tag + "the file is still held open");
        // Stopped while unplugged (not connected), or only once the box is back (the job did
        // not finish, so the stop waits its 121 polls and says so).
        const bool stopAfterReplug = std::uniform_int_distribution<int>(0, 9)(random_) == 0;
        if (!stopAfterReplug) {
            const int stopped = device_.StopReadSound();
            run_.expect(stopped == -1, kPart,
                        tag + "StopReadSound while unplugged gave " + std::to_string(stopped));
        }
        const unsigned int counted = device_.ReadRecLength();
        const Recording r = inspectRecording(file, 0, true);
        if (r.exists) {
            run_.expect(r.problem.empty(), kPart, tag + r.problem);
            run_.expect(r.provisional, kPart, tag + "an interrupted recording claims final sizes");
            run_.expect(r.size == kHeaderBytes + counted, kPart,
                        tag + "the file holds " + std::to_string(r.size) + " bytes for " +
                            std::to_string(counted) + " bytes of sound counted");
        } else {
            // Unplugged before the job created its file: nothing was counted either.
            run_.expect(counted == 0, kPart,
                        tag + "no file, yet " + std::to_string(counted) + " bytes counted");
        }

        reconnect(tag);
        if (stopAfterReplug) {
            run_.takeNotices();
            const int stopped = device_.StopReadSound();
            run_.expect(
                stopped == -3, kPart,
                tag + "StopReadSound of the lost job after replug gave " + std::to_string(stopped));
            run_.expect(device_.ReadRecLength() == 4294967293u, kPart,
                        tag + "ReadRecLength after the failed stop is not -3");
            const auto notices = run_.takeNotices();
            run_.expect(
                notices.size() == 1 && notices[0] == "In StopReadSound Error!", kPart,
                tag + "the failed stop showed " + std::to_string(notices.size()) + " notices");
        }
        checkCleanRecording(run_, kPart, device_, file, tag);
    }

    // One playback interrupted by an unplug, then one clean playback to the end of its file.
    void playbackCycle(int cycle, const std::string& longFile, const std::string& shortFile,
                       std::size_t shortSound) {
        const std::string tag = "playback cycle " + std::to_string(cycle) + ": ";
        const int permille = std::uniform_int_distribution<int>(0, 900)(random_);
        if (device_.StartPlaySound(longFile, permille, 1) != 1) {
            run_.fail(kPart, tag + "StartPlaySound failed");
            return;
        }
        const std::uint64_t before = bus().soundOutBytes(box_);
        const int blocks = std::uniform_int_distribution<int>(0, 4)(random_);
        waitFor([&] { return bus().soundOutBytes(box_) >= before + 512u * blocks; }, 2000);
        sleepClock(std::uniform_int_distribution<int>(0, 70)(random_));
        bus().unplug(box_);

        if (!waitFor([&] { return slot_.player.playFinished.load() == 1; }, kJobEndMs)) {
            run_.fail(kPart,
                      tag + "the playback did not end after the unplug " + describeDevice(0, box_));
        }
        waitForLoss(tag);
        ++playbacksEnded_;
        run_.expect(!heldOpen(longFile), kPart, tag + "the file is still held open");
        const int stopped = device_.StopPlaySound();
        run_.expect(stopped == -1, kPart,
                    tag + "StopPlaySound while unplugged gave " + std::to_string(stopped));
        const int rate = device_.GetWriteSoundRate();
        run_.expect(rate < 1000, kPart,
                    tag + "an interrupted playback claims its end: rate " + std::to_string(rate));

        reconnect(tag);
        run_.expect(device_.StopPlaySound() == 1, kPart, tag + "StopPlaySound after replug");
        cleanPlayback(shortFile, shortSound, tag);
    }

    int recordingsEnded() const { return recordingsEnded_; }
    int playbacksEnded() const { return playbacksEnded_; }

private:
    static sim::SimBus& bus() { return sim::SimBus::instance(); }

    // The job may end before the status reader has seen the box go: an application that
    // stops it in between is still connected, and its stop waits for a job that is gone.
    void waitForLoss(const std::string& tag) {
        if (!waitFor([&] { return device_.IfConnectUSB() == 1; }, kJobEndMs)) {
            run_.fail(kPart, tag + "the connection was not seen lost");
        }
    }

    void reconnect(const std::string& tag) {
        bus().replug(box_);
        if (!waitFor([&] { return device_.IfConnectUSB() == 0; }, kReconnectMs)) {
            run_.fail(kPart, tag + "the box did not reconnect");
        }
        run_.takeNotices();  // the connection-lost notices
    }

    // A short file played to its end: the box receives every byte of it, the last packet
    // completed with silence, and the progress says it ended.
    void cleanPlayback(const std::string& file, std::size_t sound, const std::string& tag) {
        const Bytes before = bus().playedSound(box_);
        if (device_.StartPlaySound(file, 0, 1) != 1) {
            run_.fail(kPart, tag + "the next StartPlaySound failed");
            return;
        }
        if (!waitFor([&] { return slot_.player.playFinished.load() == 1; }, 10000)) {
            run_.fail(kPart,
                      tag + "the next playback did not run to its end " + describeDevice(0, box_));
        }
        const int rate = device_.GetWriteSoundRate();
        run_.expect(device_.StopPlaySound() == 1, kPart, tag + "StopPlaySound after the end");
        const Bytes after = bus().playedSound(box_);
        const Bytes received(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                             after.end());
        Bytes wanted = playedPattern(0, 0, sound);
        wanted.resize((sound + 255) / 256 * 256, 0xD5);
        run_.expect(received == wanted && rate >= 1000, kPart,
                    tag + "the next playback delivered " + std::to_string(received.size()) +
                        " bytes of " + std::to_string(wanted.size()) + ", rate " +
                        std::to_string(rate));
    }

    SoakRun& run_;
    WatchedDevice& device_;
    int box_;
    transport::DeviceSlot& slot_;
    std::mt19937_64 random_;
    int recordingsEnded_ = 0;
    int playbacksEnded_ = 0;
};

}  // namespace

void unplugging(SoakRun& run) {
    const int cycles = run.options().unplugCycles;
    const std::vector<int> boxes = plugPatternBoxes(1);
    // Long enough that no interrupted playback reaches the end of its file; the short one ends
    // with a block that is not whole packets.
    const std::string longFile = run.path("unplug-long.wav");
    writeWav(longFile, playedPattern(0, 0, 8000 * 60));
    const std::string shortFile = run.path("unplug-short.wav");
    const std::size_t shortSound = 3 * 512 + 300;
    writeWav(shortFile, playedPattern(0, 0, shortSound));
    {
        WatchedDevice device(0);
        device.InitialUSB_IO();
        if (!waitFor([&] { return device.IfConnectUSB() == 0; }, 2000)) {
            run.fail(kPart, "the box did not connect");
            return;
        }
        Unplugger unplugger(run, device, boxes[0]);
        const auto start = std::chrono::steady_clock::now();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            unplugger.recordingCycle(cycle);
        }
        const double recordingSeconds = secondsSince(start);
        for (int cycle = 0; cycle < cycles; ++cycle) {
            unplugger.playbackCycle(cycle, longFile, shortFile, shortSound);
        }
        const double playbackSeconds = secondsSince(start) - recordingSeconds;
        device.ExistUSB_IO();
        char line[300];
        std::snprintf(line, sizeof line,
                      "unplugging: %d cycles during recording (%.0f s), %d during playback (%.0f "
                      "s); %d and %d interrupted jobs ended by themselves",
                      cycles, recordingSeconds, cycles, playbackSeconds,
                      unplugger.recordingsEnded(), unplugger.playbacksEnded());
        run.figure(line);
    }
    waitForQuiet(run, kPart, boxes);
    run.takeNotices();
}

}  // namespace velk::soak
