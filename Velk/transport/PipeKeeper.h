// The pipe of a writer, recorder or player worker, re-opened whenever it is lost.
#pragma once

#include "Velk/transport/DeviceSearch.h"
#include "Velk/transport/DeviceSlot.h"

namespace velk::transport {

class PipeKeeper {
public:
    // block: the worker's own; its pipe name names the pipe.
    PipeKeeper(DeviceSlot& slot, WorkerBlock& block, int device, PipeRole role, Flag& lost);
    ~PipeKeeper();
    PipeKeeper(const PipeKeeper&) = delete;
    PipeKeeper& operator=(const PipeKeeper&) = delete;

    // One turn of the re-open loop, run every 10 ms while the pipe is lost: drop what is
    // held, and try to open only while the reader is reading the status pipe.
    void step();

    bool lost() const { return lost_.load() != 0; }
    platform::DriverHandle pipe() const { return handles_.pipe; }
    platform::DriverHandle control() const { return handles_.control; }

    // A transfer on the pipe failed: reset it and open it anew. A worker that no longer owns its
    // block only drops the pipe.
    void transferFailed();

private:
    DeviceSlot& slot_;
    WorkerBlock& block_;
    int device_;
    PipeRole role_;
    Flag& lost_;
    PipeHandles handles_;
    bool afterWriteFailure_ = false;
};

}  // namespace velk::transport
