/*
 * Finds the slot an operation works on, or the reason it must refuse, and holds what the sound
 * workers need at the start and during a job. Operations go through connectedSlot or workerSlot
 * first and return the refusal code as their own result. Recording errors travel the other way,
 * stored per device for ReadRecError.
 */
#include "Velk/sound/SoundControl.h"

#include <array>
#include <atomic>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/DeviceSearch.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

namespace velk::sound {

using namespace velk::transport;

DeviceSlot* connectedSlot(int device) {
    DeviceSlot* s = findSlot(device);
    return s != nullptr && !hasBits(*s, TS_NOT_CONNECTED) ? s : nullptr;
}

DeviceSlot* workerSlot(int device, WorkerBlock DeviceSlot::*worker, int& refusal) {
    DeviceSlot* s = connectedSlot(device);
    if (s == nullptr) {
        refusal = kNotConnected;
        return nullptr;
    }
    // Tested after the connection, so a device lacking both reports kNotConnected; refusal stays
    // untouched on success.
    if (!workerRuns(s->*worker)) {
        refusal = kNoWorker;
        return nullptr;
    }
    return s;
}

bool recorderFree(DeviceSlot& s) {
    constexpr int kFreePolls = 100;  // 10 ms each
    return platform::pollUntil(10, kFreePolls, [&s] { return s.recorder.startFlag.load() == 0; });
}

namespace {
// Kept by device number outside the slot; 0 until a code is stored.
std::array<std::atomic<int>, DEVICE_SLOTS> g_recordError{};
}  // namespace

void setRecordError(int device, int code) {
    if (device >= 0 && device < DEVICE_SLOTS) {
        g_recordError[static_cast<std::size_t>(device)].store(code);
    }
}

int recordError(int device) {
    return device >= 0 && device < DEVICE_SLOTS
               ? g_recordError[static_cast<std::size_t>(device)].load()
               : 0;
}

bool SoundJob::mine() {
    // Disowned is final: it replaces any earlier outcome, and ownsBlock is not asked again once it
    // is set.
    if (outcome_ != JobOutcome::Disowned && !ownsBlock(block_)) {
        outcome_ = JobOutcome::Disowned;
    }
    return outcome_ != JobOutcome::Disowned;
}

bool setUpStream(const PipeKeeper& keeper) {
    static constexpr std::array<std::uint8_t, 6> kSetup = {0x00, 0x00, 0x00, 0x40, 0x00, 0x80};
    constexpr std::uint32_t kSetupRequest = 1137;
    const ControlRecord record = makeControlRecord(kSetup.data(), kSetup.size(), kSetupRequest);
    return platform::driver().control(keeper.control(), IOCTL_STREAM_SETUP, &record, sizeof record,
                                      nullptr, 0);
}

}  // namespace velk::sound
