#include "Velk/transport/PipeKeeper.h"

#include "Velk/Velk.h"

namespace velk::transport {

PipeKeeper::PipeKeeper(DeviceSlot& slot, int device, const char* pipeName, PipeRole role,
                       Flag& lost)
    : slot_(slot), device_(device), pipeName_(pipeName), role_(role), lost_(lost) {}

PipeKeeper::~PipeKeeper() {
    handles_.closeAll();
}

void PipeKeeper::step() {
    handles_.closeAll();
    if (slot_.readerOnline.load() == 0) {
        return;
    }
    if (attemptPipeOpen(device_, pipeName_, role_, handles_) == PipeOpenResult::Opened) {
        lost_.store(0);
        countOpenedPipe(slot_, afterWriteFailure_);
        afterWriteFailure_ = false;
    }
}

void PipeKeeper::transferFailed() {
    platform::driver().control(handles_.pipe, IOCTL_PIPE_RESET, nullptr, 0, nullptr, 0);
    if (role_ == PipeRole::Writer) {
        setBits(slot_, TS_NOT_CONNECTED);
        afterWriteFailure_ = true;
    }
    lost_.store(1);
}

}  // namespace velk::transport
