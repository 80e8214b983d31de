/*
 * Closes and re-opens one worker's pipe, and records each opening or failure in the shared slot
 * only while that worker still owns its block.
 */
#include "Velk/transport/PipeKeeper.h"

#include "Velk/Velk.h"
#include "Velk/transport/Workers.h"

namespace velk::transport {

PipeKeeper::PipeKeeper(DeviceSlot& slot, WorkerBlock& block, int device, PipeRole role, Flag& lost)
    : slot_(slot), block_(block), device_(device), role_(role), lost_(lost) {}

PipeKeeper::~PipeKeeper() {
    handles_.closeAll();
}

void PipeKeeper::step() {
    handles_.closeAll();
    if (slot_.readerOnline.load() == 0) {
        return;
    }
    if (attemptPipeOpen(device_, block_.pipeName, role_, handles_) != PipeOpenResult::Opened) {
        return;
    }
    const bool counted = whileOwner(block_, [this] {
        lost_.store(0);
        countOpenedPipe(slot_, afterWriteFailure_);
    });
    afterWriteFailure_ = false;
    // The block was retired while the pipe was being opened, so the new handles go at once.
    if (!counted) {
        handles_.closeAll();
    }
}

void PipeKeeper::transferFailed() {
    platform::driver().control(handles_.pipe, IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0);
    const bool owner = whileOwner(block_, [this] {
        // Only a writer's failure marks the device as not connected; a failed sound pipe sets just
        // its own lost flag, which has step run again.
        if (role_ == PipeRole::Writer) {
            setBits(slot_, TS_NOT_CONNECTED);
        }
        lost_.store(1);
    });
    afterWriteFailure_ = owner && role_ == PipeRole::Writer;
    if (!owner) {
        handles_.closeAll();
    }
}

}  // namespace velk::transport
