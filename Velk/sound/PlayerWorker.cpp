// The player worker "QXDrv3": each job sends a WAV file, block by block as the box asks for
// them, or the application's host-write blocks as they come, on the sound-out pipe.
#include <optional>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/sound/HostStreams.h"
#include "Velk/sound/SoundControl.h"
#include "Velk/sound/SoundWorkers.h"
#include "Velk/sound/WavFile.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

namespace velk::sound {

using namespace velk::transport;
using platform::Clock;

namespace {

// One playback job, from opening its file to the end-of-play command; each step first checks
// that the slot is still this worker's (SoundJob).
class PlayJob : public SoundJob {
public:
    PlayJob(int device, DeviceSlot& s, PipeKeeper& keeper)
        : SoundJob(s.player, s.playPipeLost), device_(device), s_(s), keeper_(keeper) {}

    void run() {
        if (!keepRunning(s_.player)) {
            return;
        }
        fromFile_ = s_.sound.playFromFile.load() == 1;
        if (fromFile_ && !openFile()) {
            end();
            return;
        }
        if (!setUpStream(keeper_)) {
            if (mine()) {
                s_.playPipeLost.store(1);
            }
            outcome_ = JobOutcome::PipeLost;
            end();
            return;
        }
        while (outcome_ == JobOutcome::Running) {
            std::uint32_t n = 0;
            bool last = false;
            const bool fetched =
                fromFile_ ? fetchFileBlock(n, last) : takeHostWriteBlock(s_, block_.data(), n);
            if (!fetched || !mine() || pipeGone() || s_.player.playStop.load() != 0 || closing()) {
                break;
            }
            if (!fromFile_) {
                s_.sound.playedBytes.fetch_add(n);
            }
            send(n);
            if (!fromFile_) {
                releaseHostWriteBlock(s_);
            }
            if (last || s_.player.playStop.load() != 0) {
                break;
            }
        }
        end();
    }

private:
    bool openFile() {
        if (!file_.open(s_.player.fileName)) {
            outcome_ = JobOutcome::FileFailed;
            return false;
        }
        fileLength_ = file_.length();
        if (!mine()) {
            return false;
        }
        s_.sound.playFileLength.store(fileLength_);
        return moveToStart();
    }

    bool moveToStart() {
        const std::optional<std::uint64_t> start = file_.moveTo(s_.sound.playStartPermille.load());
        if (!start) {
            outcome_ = JobOutcome::FileFailed;
            return false;
        }
        s_.sound.playedBytes.store(*start);
        return true;
    }

    // Reads the next block before the box asks for it, so that only the writes remain once it
    // does. The end of the file is reached with a short block.
    bool fetchFileBlock(std::uint32_t& n, bool& last) {
        if (s_.sound.playSeekRequest.load() == 1) {
            s_.sound.playSeekRequest.store(0);
            if (!moveToStart()) {
                return false;
            }
        }
        const std::int64_t got = file_.readBlock(block_);
        if (got < 0) {
            outcome_ = JobOutcome::FileFailed;
            return false;
        }
        n = static_cast<std::uint32_t>(got);
        if (n < kPlayBlock) {
            s_.sound.playedBytes.store(fileLength_);
            last = true;
        }
        s_.sound.playedBytes.fetch_add(n);
        waitForWork(s_, kWorkRecheckMs, [this] {
            return s_.sound.playRequest.load() == 1 || s_.player.playStop.load() != 0 ||
                   pipeGone() || !mine() || closing();
        });
        if (!mine() || pipeGone() || closing()) {
            return false;
        }
        s_.sound.playRequest.store(0);
        return true;
    }

    // Whole packets, one write each. The short last block of a file sends its remainder too,
    // completed with silence (WavPlayback), so that every sound byte of the file is played.
    void send(std::uint32_t n) {
        const std::uint32_t packets = fromFile_ ? WavPlayback::packetsOf(n) : n / kPlayPacket;
        for (std::uint32_t i = 0; i < packets; ++i) {
            if (!platform::driver().write(keeper_.pipe(), block_.data() + i * kPlayPacket,
                                          kPlayPacket)) {
                if (mine()) {
                    keeper_.transferFailed();
                    outcome_ = JobOutcome::PipeLost;
                }
                return;
            }
        }
    }

    void end() {
        file_.close();
        if (!mine()) {
            return;
        }
        if (outcome_ == JobOutcome::FileFailed) {
            // No progress figure claims the playback: it reads -1 until the next start.
            s_.sound.playError.store(kPlayFailed);
        }
        // The box still asks for blocks unless told that the playback ended; a lost pipe means
        // the box has most likely gone, and a close has stopped the reader the answer needs.
        if (s_.playPipeLost.load() == 0 && s_.commandPipeLost.load() == 0 && !closing()) {
            (void)setPlayStatus(device_, 0, s_.sound.playMode.load(), 1, 0);
        }
        if (mine()) {
            s_.player.playFinished.store(1);
        }
    }

    const int device_;
    DeviceSlot& s_;
    PipeKeeper& keeper_;
    bool fromFile_ = true;
    WavPlayback file_;
    std::uint64_t fileLength_ = 0;
    PlayBlock block_{};
};

}  // namespace

void playerWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    if (ownsBlock(s.player)) {
        s.player.playActive.store(0);
    }
    runPipeWorker(
        device, s.player, s.playerAlive, PipeRole::Player, s.playPipeLost,
        [&](PipeKeeper& keeper) {
            if (s.player.playActive.load() != 1 || keeper.lost() || !keepRunning(s.player)) {
                return;
            }
            PlayJob(device, s, keeper).run();
            // Back to idle: a request that came while the job ran is dropped with it.
            if (ownsBlock(s.player)) {
                s.player.playActive.store(0);
            }
        },
        [&] { return s.player.playActive.load() == 1; });
}

}  // namespace velk::sound
