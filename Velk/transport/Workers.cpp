#include "Velk/transport/Workers.h"

#include "Velk/platform/Clock.h"

namespace velk::transport {

bool startWorker(WorkerBlock& block, Flag& alive, int device, const char* threadName,
                 platform::ThreadPriority priority, std::size_t stackBytes, void (*body)(int)) {
    block.deviceNumber.store(device);
    block.run.store(1);
    alive.store(1);
    if (!platform::startThread(threadName, priority, stackBytes,
                               [body, device] { body(device); })) {
        workerEnded(block, alive);
        return false;
    }
    return true;
}

void runPipeWorker(int device, WorkerBlock& block, Flag& alive, PipeRole role, Flag& lost,
                   const std::function<void(PipeKeeper&)>& turn) {
    {
        PipeKeeper keeper(*findSlot(device), device, block.pipeName, role, lost);
        while (block.run.load() == 1) {
            if (keeper.lost()) {
                keeper.step();
            }
            turn(keeper);
            platform::Clock::sleep(10);
        }
    }
    workerEnded(block, alive);
}

}  // namespace velk::transport
