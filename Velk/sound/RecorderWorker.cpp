// The recorder worker "QXDrv2": each job streams the sound-in pipe into a WAV file, or into the
// host-read buffers, taking turns with commands and playbacks.
#include <algorithm>
#include <array>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/sound/HostStreams.h"
#include "Velk/sound/SoundControl.h"
#include "Velk/sound/SoundPacket.h"
#include "Velk/sound/SoundWorkers.h"
#include "Velk/sound/WavFile.h"
#include "Velk/transport/ConnectionNotice.h"
#include "Velk/transport/Workers.h"

namespace velk::sound {

using namespace velk::transport;
using platform::Clock;
using platform::pollUntil;

namespace {

constexpr int kBurstReads = 32;
// 301 tests and sleeps of 100 ms, about 30 s: a command outstanding that long ends the job.
constexpr int kHoldPolls = 300;

// One recording job, from the stream set-up to its end; each step first checks that the slot
// is still this worker's (SoundJob).
class RecordJob : public SoundJob {
public:
    RecordJob(int device, DeviceSlot& s, PipeKeeper& keeper)
        : SoundJob(s.recorder, s.recordPipeLost), device_(device), s_(s), keeper_(keeper) {}

    void run() {
        if (!mine()) {
            return;
        }
        clearBits(s_, TS_BUSY_TONE);
        if (!keepRunning(s_.recorder)) {
            return;
        }
        if (!startStream()) {
            end();
            return;
        }
        while (outcome_ == JobOutcome::Running) {
            s_.recordReading.store(1);
            if (hostRead_) {
                hostStep();
            } else {
                burst();
            }
            if (outcome_ != JobOutcome::Running) {
                break;
            }
            s_.recordReading.store(0);
            hold();
            if (s_.sound.recordOn.load() != 1 || !mine() || closing() || pipeGone()) {
                break;
            }
        }
        end();
    }

    // The job lost its pipe while it streamed and left its streaming mark for the worker to
    // drop once the pipe is open again (endStreaming).
    bool leavesStreamingMark() const { return markLeft_; }

private:
    bool startStream() {
        // A connection lost since the box was told to stream took that command with it: the
        // box of the new connection sends nothing, and a read of it would block for good with
        // every command waiting for the recorder to pause. The job ends as a lost pipe's does.
        if (s_.connectionLosses.load() != s_.sound.streamToldAtLosses.load()) {
            outcome_ = JobOutcome::PipeLost;
            return false;
        }
        if (!setUpStream(keeper_)) {
            if (mine()) {
                s_.recordPipeLost.store(1);
            }
            outcome_ = JobOutcome::PipeLost;
            return false;
        }
        if (!mine()) {
            return false;
        }
        s_.sound.recordLength.store(0);
        s_.linkNotice.fetch_or(kLinkStreamingMark);
        streaming_ = true;
        hostRead_ = s_.sound.hostReadMode.load() == 1;
        if (hostRead_) {
            selectorA_ = s_.sound.hostReadNext.load() == 1;
            return true;
        }
        if (!file_.create(s_.recorder.fileName)) {
            outcome_ = JobOutcome::FileFailed;
            return false;
        }
        return true;
    }

    // A read failed: the pipe is reset and opened anew, and the job is abandoned.
    void readFailed() {
        if (mine()) {
            keeper_.transferFailed();
            outcome_ = JobOutcome::PipeLost;
        }
    }

    void burst() {
        for (int i = 0; i < kBurstReads; ++i) {
            if (s_.recordPause.load() != 0 || s_.sound.recordOn.load() != 1 ||
                s_.sound.playing.load() != 0 || !mine() || closing() || pipeGone()) {
                return;
            }
            std::uint32_t got = 0;
            if (!platform::driver().read(keeper_.pipe(), pair_.data(), kPacketPairSize, &got)) {
                readFailed();
                return;
            }
            if (!mine() || !takePair()) {
                return;
            }
        }
    }

    // A pair whose two packets carry the signature is recorded; any other is dropped whole and
    // the stream realigned on the next packet.
    bool takePair() {
        std::array<std::uint8_t, kPairSoundBytes> sound;
        const PairOutcome pair = takePacketPair(s_, pair_.data(), sound);
        if (!pair.recorded) {
            std::uint32_t got = 0;
            if (pair.skipBytes > 0) {
                (void)platform::driver().read(keeper_.pipe(), pair_.data(), pair.skipBytes, &got);
            }
            return true;
        }
        if (!file_.append(sound.data(), kPairSoundBytes)) {
            outcome_ = JobOutcome::FileFailed;
            return false;
        }
        addRecorded(kPairSoundBytes);
        return true;
    }

    void hostStep() {
        if (!waitForReadRequest(s_)) {
            return;  // closed, closing or never asked: the job ends below, normally
        }
        if (pipeGone()) {
            return;
        }
        const std::uint32_t n = std::min(s_.sound.hostReadSize.load(), kHostBlock);
        std::uint32_t got = 0;
        if (n > 0 && !platform::driver().read(keeper_.pipe(), pair_.data(), n, &got)) {
            readFailed();
            return;
        }
        if (!mine()) {
            return;
        }
        addRecorded(got);
        deliverHostBlock(s_, selectorA_, pair_.data(), n);
    }

    // Adds to the recorded length unless a stop that gave up has set it to -3 meanwhile: a job
    // that ends after its stop reported the failure must not turn -3 into a length.
    void addRecorded(std::uint32_t n) {
        std::int32_t length = s_.sound.recordLength.load();
        while (length >= 0 && !s_.sound.recordLength.compare_exchange_weak(
                                  length, length + static_cast<std::int32_t>(n))) {
        }
    }

    // Keeps off the pipe for the whole of a playback, then while a command is outstanding or
    // waits for the pipe, up to its bound.
    void hold() {
        while (s_.sound.playing.load() == 1 && mine() && !closing() && !pipeGone()) {
            Clock::sleep(10);
        }
        const bool free = pollUntil(100, kHoldPolls, [this] {
            return !mine() || closing() || pipeGone() ||
                   (s_.recordPause.load() != 1 && !hasBits(s_, TS_BUSY));
        });
        if (!free && mine()) {
            s_.sound.recordOn.store(0);
        }
    }

    void end() {
        // A file that failed is finished too, with the blocks that reached it: what was
        // recorded before a disk filled stays a recording. One whose header could not even be
        // written is no file, and a lost pipe's keeps its provisional header.
        const bool finishing =
            !hostRead_ && (outcome_ == JobOutcome::Running || outcome_ == JobOutcome::FileFailed);
        const bool kept = finishing && file_.finish();
        if (finishing && !kept) {
            outcome_ = JobOutcome::FileFailed;
        }
        file_.abandon();
        if (!mine()) {
            return;
        }
        switch (outcome_) {
            case JobOutcome::Running:
                if (!hostRead_) {
                    addRecorded(kWavHeaderSize);
                }
                s_.sound.recordFinished.store(1);
                endStreaming();
                break;
            case JobOutcome::FileFailed:
            case JobOutcome::PipeLost:
                // A failed file, a failed read, or a connection lost while the job held off:
                // the job ends failed, and the stop says so at once rather than waiting for an
                // end that has come. A file kept finished counts as a recorded length.
                if (kept) {
                    addRecorded(kWavHeaderSize);
                }
                setRecordError(device_, outcome_ == JobOutcome::FileFailed ? file_.error() : -1);
                s_.recordReading.store(0);
                endStreaming();
                s_.sound.recordFinished.store(kept ? kRecordFailedFileKept : kRecordFailed);
                break;
            case JobOutcome::Disowned:
                break;
        }
    }

    const int device_;
    // A loss of the connection while the job streams is the recording's to report, not the
    // watcher's, whichever worker sees it first: the status reader (the job then ends when its
    // pipe is taken) or this one (its read fails before the reader's does). So after a lost
    // pipe the mark stays until the pipe is open again, which is after the connection is back;
    // otherwise it goes with the job. Later losses are told again.
    void endStreaming() {
        if (!streaming_) {
            return;
        }
        if (outcome_ == JobOutcome::PipeLost) {
            markLeft_ = true;
            return;
        }
        transport::dropStreamingMark(s_);
    }

    DeviceSlot& s_;
    PipeKeeper& keeper_;
    bool streaming_ = false;
    bool markLeft_ = false;
    bool hostRead_ = false;
    bool selectorA_ = true;
    WavRecording file_;
    // The read buffer, with room for a zero after a host block.
    std::array<std::uint8_t, kPacketPairSize + 16> pair_{};
};

}  // namespace

void recorderWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    if (ownsBlock(s.recorder)) {
        s.recorder.startFlag.store(0);
    }
    bool markLeft = false;
    runPipeWorker(
        device, s.recorder, s.recorderAlive, PipeRole::Recorder, s.recordPipeLost,
        [&](PipeKeeper& keeper) {
            if (markLeft && !keeper.lost()) {
                markLeft = false;
                whileOwner(s.recorder, [&] { dropStreamingMark(s); });
            }
            if (s.recorder.startFlag.load() != 1 || keeper.lost() || !keepRunning(s.recorder)) {
                return;
            }
            RecordJob job(device, s, keeper);
            job.run();
            markLeft = job.leavesStreamingMark();
            // Back to idle: a job that failed is not tried again.
            if (ownsBlock(s.recorder)) {
                s.recorder.startFlag.store(0);
            }
        },
        [&] { return s.recorder.startFlag.load() == 1; });
}

}  // namespace velk::sound
