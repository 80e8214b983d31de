// What the sound family's operations and workers share: the stream commands to the box, the
// checks every operation begins with, and the stops that several operations run.
#pragma once

#include <cstdint>

#include "Velk/transport/DeviceSlot.h"
#include "Velk/transport/PipeKeeper.h"

namespace velk::sound {

using transport::DeviceSlot;
using transport::WorkerBlock;

// The slot of an operation, or nullptr when the device has none or is not connected (-1).
DeviceSlot* connectedSlot(int device);

// The slot of an operation that needs a sound worker; nullptr with refusal -1 while not
// connected, -2 when the worker does not run.
DeviceSlot* workerSlot(int device, WorkerBlock DeviceSlot::*worker, int& refusal);

// The recorder is free for a new job; a job still ending (its stop gave up, or it is just
// finishing) keeps it, for up to about a second here. A start in the meantime would be taken
// by the old job, which would go on in its own file: the new name would never be made.
bool recorderFree(DeviceSlot& s);

// How often a sound worker waiting within a job looks again by itself. Play requests, host
// blocks, stops, lost pipes and a later open taking the worker's block all wake it at once;
// this only bounds a missed wake-up, as the idle wait of a pipe worker does. Four players
// looking every 10 ms cost more than the streams they serve.
inline constexpr std::uint32_t kWorkRecheckMs = 1000;

inline bool workerRuns(const WorkerBlock& block) {
    return block.run.load() == 1;
}

// What ends a sound job.
enum class JobOutcome { Running, PipeLost, FileFailed, Disowned };

// The state every sound job keeps: how it is ending, and whether its worker block is still its
// own. A worker that a close gave up on, and whose block a later open took, releases its file
// and touches nothing more in the slot.
class SoundJob {
protected:
    SoundJob(const WorkerBlock& block, const transport::Flag& pipeLost)
        : block_(block), pipeLost_(pipeLost) {}

    bool mine();
    // The connection was lost: nothing more comes or goes on this pipe, and the job ends as at
    // a failed transfer instead of holding its file, and its pipe, which the reconnection
    // waits for, until a stop that the lost connection refuses.
    bool pipeGone() {
        if (outcome_ == JobOutcome::Running && pipeLost_.load() != 0) {
            outcome_ = JobOutcome::PipeLost;
        }
        return outcome_ == JobOutcome::PipeLost;
    }
    // The device is being closed: the job ends where it waits, as at a stop, so that the
    // close finds the worker gone and its file released.
    bool closing() const { return block_.run.load() == 0; }

    JobOutcome outcome_ = JobOutcome::Running;

private:
    const WorkerBlock& block_;
    const transport::Flag& pipeLost_;
};

// Asks the driver to set up the worker's sound stream, at the start of every job; false when
// it refuses.
bool setUpStream(const transport::PipeKeeper& keeper);

// Command 7: the box starts (on) or stops streaming on the sound-in pipe.
int setRecordStatus(int device, bool on, int mode);
// Command 7 at the start of a recording job. A start the box did not confirm (unanswered,
// lost, refused) starts nothing and gives the command's code: with no stream the recorder
// would wait in its first read for ever, and every later command, the stop's and the close's
// included, would wait behind its pause. A box that took the command unconfirmed streams
// unread until the next start or stop.
int tellBoxToStream(int device, int mode);
// Command 9: the box starts or ends taking sound on the sound-out pipe.
int setPlayStatus(int device, std::uint8_t on, std::uint8_t mode, std::uint8_t param,
                  std::uint8_t flag);

// Ends a playback job and waits for the player: 1, -3 when it did not end in time, -1 not
// connected, -2 no player.
int stopPlayback(int device);

// Asks the player to end its job and waits about 10 s for it; false when it did not end.
bool waitForPlayerToStop(DeviceSlot& s);

// Ends the recording job of StopReadSound and CloseReadSoundInPC: stops a playback first,
// waits up to finishPolls + 1 sleeps of 100 ms for the recorder (none when its job has already
// ended), tells the box to stop streaming and returns the recorded length (-3 when the
// recorder did not finish in time or its job ended failed, -1 when the stop command failed or
// the device is not connected, -2 no recorder).
int endRecording(int device, int finishPolls);

// recordFinished is 0 while a recording job is requested or runs and 1 after a normal end.
// A job that ended failed (its file, its pipe or the connection failed) leaves one of these:
// it finished its file with the blocks that reached the disk, whose size is then the recorded
// length; or it kept no finished file, and the stop sets the recorded length to -3.
inline constexpr std::uint8_t kRecordFailedFileKept = 2;
inline constexpr std::uint8_t kRecordFailed = 3;
inline bool recordEndedFailed(std::uint8_t finished) {
    return finished == kRecordFailedFileKept || finished == kRecordFailed;
}

// The system's code of what ended the device's last recording job failed (errno, GetLastError
// on Windows), -1 when nothing of the system's failed (the box's stream or the connection).
// Stored by the recorder before it marks the job ended failed; read once it has.
void setRecordError(int device, int code);
int recordError(int device);

// A file name as it reaches the workers: at most this many characters before the zero.
inline constexpr std::size_t kMaxRecordName = 263;
inline constexpr std::size_t kMaxPlayName = 1023;

}  // namespace velk::sound
