/*
 * Starts, retires and ends a device's worker threads, and runs the loop that keeps a pipe worker's
 * pipe open between turns of work. Each start or retirement raises the block's generation, while a
 * thread keeps the number it was started with. A thread whose number no longer matches leaves its
 * loop and may not touch the block's flags.
 */
#include "Velk/transport/Workers.h"

#include "Velk/platform/Clock.h"

namespace velk::transport {

namespace {

// With a block at generation 4, a start gives its thread 5; a retirement then makes the block 6,
// and that thread owns it no more.
thread_local std::uint32_t t_generation = 0;

bool soundRole(PipeRole role) {
    return role == PipeRole::Recorder || role == PipeRole::Player;
}

}  // namespace

bool startWorker(WorkerBlock& block, Flag& alive, int device, const WorkerKind& kind) {
    std::uint32_t generation;
    {
        platform::MutexLock guard(block.startLock);
        generation = block.generation.fetch_add(1) + 1;
        block.deviceNumber.store(device);
        // Both flags are set before the thread exists, so that its first keepRunning holds and a
        // close right after the start waits for it.
        block.run.store(1);
        alive.store(1);
    }
    void (*const body)(int) = kind.body;
    const bool started = platform::startThread(kind.name, kind.priority, kind.stackBytes,
                                               [body, device, generation] {
                                                   t_generation = generation;
                                                   body(device);
                                               });
    // No thread will run workerEnded, so alive is cleared here; otherwise a close would wait out
    // its whole bound.
    if (!started) {
        platform::MutexLock guard(block.startLock);
        block.run.store(0);
        alive.store(0);
    }
    return started;
}

bool ownsBlock(const WorkerBlock& block) {
    return block.generation.load() == t_generation;
}

void retireWorkers(DeviceSlot& s) {
    for (WorkerBlock* block : {&s.watcher, &s.reader, &s.writer, &s.recorder, &s.player}) {
        platform::MutexLock guard(block->startLock);
        block->generation.fetch_add(1);
    }
}

bool keepRunning(const WorkerBlock& block) {
    return block.run.load() == 1 && ownsBlock(block);
}

void workerEnded(DeviceSlot& s, WorkerBlock& block, Flag& alive) {
    {
        platform::MutexLock guard(block.startLock);
        // The flags may already belong to a newer worker, which clearing them would stop.
        if (!ownsBlock(block)) {
            return;
        }
        block.run.store(0);
        alive.store(0);
    }
    s.stateChanged.notify();
}

void runPipeWorker(int device, WorkerBlock& block, Flag& alive, PipeRole role, Flag& lost,
                   const std::function<void(PipeKeeper&)>& turn,
                   const std::function<bool()>& pending) {
    DeviceSlot& s = *findSlot(device);
    {
        // The inner scope closes the pipe handles before workerEnded reports the worker as gone.
        PipeKeeper keeper(s, block, device, role, lost);
        while (keepRunning(block)) {
            if (keeper.lost()) {
                keeper.step();
            }
            turn(keeper);
            if (keeper.lost()) {
                platform::Clock::sleep(10);
                continue;
            }
            // A missed wake-up costs at most this long, never a hang.
            constexpr std::uint32_t kIdleMs = 1000;
            platform::WakeSignal& wake = soundRole(role) ? s.soundWake : s.workerWake;
            std::unique_lock<std::mutex> lock(wake.lock);
            platform::Clock::waitUntil(wake.cv, lock, platform::Clock::nowMs() + kIdleMs, [&] {
                return !keepRunning(block) || keeper.lost() || pending();
            });
        }
    }
    workerEnded(s, block, alive);
}

void wakeWorkers(DeviceSlot& s) {
    s.workerWake.notify();
    s.soundWake.notify();
}

void wakeSoundWorkers(DeviceSlot& s) {
    s.soundWake.notify();
}

// Has no overall time limit, so ready must also turn true when the caller has to stop; recheckMs
// only bounds the delay after a missed wake-up.
void waitForWork(DeviceSlot& s, std::uint32_t recheckMs, const std::function<bool()>& ready) {
    if (ready()) {
        return;
    }
    std::unique_lock<std::mutex> lock(s.soundWake.lock);
    while (!platform::Clock::sleepUnlessWoken(recheckMs, s.soundWake.cv, lock, ready)) {
    }
}

}  // namespace velk::transport
