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
                   const std::function<void(PipeKeeper&)>& turn,
                   const std::function<bool()>& pending) {
    DeviceSlot& s = *findSlot(device);
    {
        PipeKeeper keeper(s, device, block.pipeName, role, lost);
        while (block.run.load() == 1) {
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
            std::unique_lock<std::mutex> lock(s.wakeLock);
            platform::Clock::waitUntil(s.wake, lock, platform::Clock::nowMs() + kIdleMs, [&] {
                return block.run.load() != 1 || keeper.lost() || pending();
            });
        }
    }
    workerEnded(block, alive);
}

void wakeWorkers(DeviceSlot& s) {
    { std::lock_guard<std::mutex> guard(s.wakeLock); }
    s.wake.notify_all();
}

}  // namespace velk::transport
