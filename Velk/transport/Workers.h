// Starting the worker threads of a device.
#pragma once

#include <cstddef>
#include <functional>

#include "Velk/platform/Thread.h"
#include "Velk/transport/DeviceSlot.h"
#include "Velk/transport/PipeKeeper.h"

namespace velk::transport {

// What one worker of a device is started as.
struct WorkerKind {
    const char* name;  // the thread's name; a pipe worker's is its pipe's name too
    platform::ThreadPriority priority;
    std::size_t stackBytes;  // 0: the system's default
    void (*body)(int device);
};

// The five workers of a device, one for each worker block of its slot.
struct DeviceWorkers {
    WorkerKind watcher;
    WorkerKind reader;
    WorkerKind writer;
    WorkerKind recorder;
    WorkerKind player;
};

// The table, filled where the library is composed (Velk/compose/): the sound workers are the
// sound family's, above this floor.
const DeviceWorkers& deviceWorkers();

// Fills the block's run flag and device number, marks the worker alive and starts the worker on
// its own thread with the device number. The starter, not the worker, raises run and the alive
// flag, so that a close that comes before the thread is scheduled still stops it and waits for
// it.
bool startWorker(WorkerBlock& block, Flag& alive, int device, const WorkerKind& kind);

// Whether the block still belongs to the calling worker.
bool ownsBlock(const WorkerBlock& block);

// Runs write() only while the calling worker still owns its block, in one step with respect to
// the retirement of the block (retireWorkers): a worker that a close gave up on writes nothing
// into the state of a later open. Every write a worker makes to its slot goes through this.
// Returns whether the worker still owns the block.
template <typename Write>
bool whileOwner(WorkerBlock& block, Write&& write) {
    platform::MutexLock guard(block.startLock);
    if (!ownsBlock(block)) {
        return false;
    }
    write();
    return true;
}

// Takes the five blocks away from the workers that still run in them, before the slot is set
// up for a new open: from then on those workers touch nothing and only end.
void retireWorkers(DeviceSlot& s);

// Whether the calling worker is still asked to run: its run flag is up and no later open has
// started another worker in its block.
bool keepRunning(const WorkerBlock& block);

// Runs in each worker when it ends: lowers its run and alive flags, unless the block already
// belongs to a worker of a later open.
void workerEnded(DeviceSlot& s, WorkerBlock& block, Flag& alive);

// The poll loop of the writer, recorder and player: keeps the worker's pipe open while run is 1
// and gives every turn of the loop to turn; ends the worker when run drops. While the pipe is
// lost it polls every 10 ms; with the pipe open and nothing pending it waits to be woken
// (wakeWorkers), so that an idle open device costs next to nothing.
void runPipeWorker(int device, WorkerBlock& block, Flag& alive, PipeRole role, Flag& lost,
                   const std::function<void(PipeKeeper&)>& turn,
                   const std::function<bool()>& pending);

// Tells the pipe workers of the device that a flag they wait on changed: call after the change.
void wakeWorkers(DeviceSlot& s);
// The same for a flag only the recorder and the player wait on.
void wakeSoundWorkers(DeviceSlot& s);

// A sound worker's wait for work within a job: returns once ready() holds. Whoever makes it
// hold calls wakeSoundWorkers (or wakeWorkers), so the worker goes on at once; between wake-ups
// it looks again every recheckMs, so that a missed wake-up costs that long at most.
void waitForWork(DeviceSlot& s, std::uint32_t recheckMs, const std::function<bool()>& ready);

void watcherWorker(int device);
void readerWorker(int device);
void writerWorker(int device);

}  // namespace velk::transport
