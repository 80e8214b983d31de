// The host-read and host-write streams: the application's operations and the workers' side of
// the buffer hand-over.
#include "Velk/sound/HostStreams.h"

#include <algorithm>
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/sound/SoundControl.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

using namespace velk::transport;
using velk::platform::Clock;
using velk::platform::pollUntil;

namespace velk::sound {
namespace {

constexpr std::memory_order kAcquire = std::memory_order_acquire;
constexpr std::memory_order kRelease = std::memory_order_release;

// How long either side of the host-read stream waits for the other: the 6 s the close gives
// the recorder, in polls of 1 ms. A box that stopped streaming, or an application that stopped
// reading, ends the wait instead of holding it for ever.
constexpr int kReadWaitPolls = 6000;
constexpr int kCloseReadPolls = 60;    // 61 sleeps of 100 ms
constexpr int kWriteTakenPolls = 100;  // 101 sleeps of 2 ms

struct ReadBuffer {
    std::uint8_t* data;
    Flag& full;
};

ReadBuffer readBuffer(DeviceSlot& s, bool a) {
    return a ? ReadBuffer{s.sound.hostReadBufA, s.sound.hostReadFullA}
             : ReadBuffer{s.sound.hostReadBufB, s.sound.hostReadFullB};
}

// Application side: takes the next full buffer into out at delivered, if it is full.
bool takeReadBuffer(DeviceSlot& s, std::uint8_t* out, std::uint32_t count,
                    std::uint32_t& delivered) {
    const bool a = s.sound.hostReadNext.load() == 1;
    ReadBuffer buffer = readBuffer(s, a);
    if (buffer.full.load(kAcquire) != 1) {
        return false;
    }
    const std::uint32_t n = std::min(count - delivered, kHostBlock);
    std::memcpy(out + delivered, buffer.data, n);
    delivered += n;
    buffer.full.store(0, kRelease);
    s.sound.hostReadNext.store(a ? 0 : 1);
    return true;
}

// Nothing more will come: the stream was closed, or no recording job is requested or running.
bool readStreamEnded(const DeviceSlot& s) {
    return s.sound.hostReadOpen.load() == 0 || s.recorder.startFlag.load() == 0;
}

}  // namespace

bool waitForReadRequest(DeviceSlot& s) {
    return pollUntil(1, kReadWaitPolls,
                     [&] {
                         return s.sound.recordOn.load() != 0 || s.sound.hostReadOpen.load() == 0 ||
                                !keepRunning(s.recorder);
                     }) &&
           s.sound.recordOn.load() != 0 && keepRunning(s.recorder);
}

void deliverHostBlock(DeviceSlot& s, bool& selectorA, const std::uint8_t* data, std::uint32_t n) {
    ReadBuffer buffer = readBuffer(s, selectorA);
    // A lost connection ends the wait too: the application's reads are refused until the
    // device is connected again, which waits for this worker's pipe, so it would never take
    // the block. The job then ends at its next look at the pipe.
    while (buffer.full.load(kAcquire) == 1 && s.sound.recordOn.load() == 1 &&
           keepRunning(s.recorder) && s.recordPipeLost.load() == 0) {
        Clock::sleep(2);
    }
    if (buffer.full.load(kAcquire) == 1 || !keepRunning(s.recorder)) {
        return;  // the application may still be reading it
    }
    std::memcpy(buffer.data, data, n);
    buffer.data[n] = 0;
    buffer.full.store(1, kRelease);
    selectorA = !selectorA;
}

namespace {

// The host-write job goes on: not stopped, its pipe there, its block its own and the device
// not being closed.
bool playerMayTake(const DeviceSlot& s) {
    return s.player.playStop.load() == 0 && s.playPipeLost.load() == 0 && keepRunning(s.player);
}

}  // namespace

bool takeHostWriteBlock(DeviceSlot& s, std::uint8_t* block, std::uint32_t& n) {
    waitForWork(s, kWorkRecheckMs,
                [&] { return s.sound.hostWriteFull.load(kAcquire) == 1 || !playerMayTake(s); });
    if (!playerMayTake(s)) {
        return false;
    }
    n = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(s.sound.hostWriteSize.load(), 0, kHostBlock));
    std::memcpy(block, s.sound.hostWriteBuf, n);
    return true;
}

void releaseHostWriteBlock(DeviceSlot& s) {
    s.sound.hostWriteFull.store(0, kRelease);
    s.stateChanged.notify();
}

}  // namespace velk::sound

using namespace velk::sound;

int CHusb_IO::OpenReadSoundInPC(int recordMode) {
    int refusal = 0;
    DeviceSlot* s = workerSlot(deviceNumber, &DeviceSlot::recorder, refusal);
    if (s == nullptr) {
        return refusal;
    }
    if (!recorderFree(*s)) {
        return kRecorderBusy;
    }
    if (const int told = tellBoxToStream(deviceNumber, recordMode); told < 1) {
        return told;
    }
    s->sound.recordFinished.store(0);
    s->sound.recordLength.store(0);
    s->sound.hostReadMode.store(1);
    s->sound.hostReadFullA.store(0);
    s->sound.hostReadFullB.store(0);
    s->sound.hostReadNext.store(1);
    s->recordPause.store(0);
    s->sound.hostReadOpen.store(1);
    s->recorder.startFlag.store(1);
    wakeSoundWorkers(*s);
    return 1;
}

int CHusb_IO::ReadSoundFromBufferToPC(unsigned char* buffer, int count) {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    // Stored first: the recorder reads this much for the next block.
    s->sound.hostReadSize.store(static_cast<std::uint32_t>(count));
    if (hasBits(*s, TS_NOT_CONNECTED)) {
        return kNotConnected;
    }
    if (!workerRuns(s->recorder)) {
        return kNoWorker;
    }
    if (buffer == nullptr) {
        return kBadArgument;
    }
    s->sound.recordOn.store(1);
    if (count <= 0) {
        buffer[0] = 0;
        return 0;
    }
    const std::uint32_t wanted = static_cast<std::uint32_t>(count);
    const std::uint32_t blocks = (wanted + kHostBlock - 1) / kHostBlock;
    std::uint32_t delivered = 0;
    std::uint32_t taken = 0;
    bool waited = true;
    while (delivered < wanted && taken < blocks) {
        // The bound is for each block, so a long read at the box's pace never runs out.
        bool took = false;
        waited = pollUntil(1, kReadWaitPolls, [&] {
            took = takeReadBuffer(*s, buffer, wanted, delivered);
            return took || readStreamEnded(*s);
        });
        if (!took) {
            break;
        }
        ++taken;
    }
    buffer[delivered] = 0;
    if (delivered > 0) {
        return static_cast<int>(delivered);
    }
    return waited ? kStreamEnded : kTimedOut;
}

int CHusb_IO::CloseReadSoundInPC() {
    int refusal = 0;
    DeviceSlot* s = workerSlot(deviceNumber, &DeviceSlot::recorder, refusal);
    if (s == nullptr) {
        return refusal;
    }
    s->sound.hostReadOpen.store(0);
    return endRecording(deviceNumber, kCloseReadPolls);
}

int CHusb_IO::OpenWriteSoundToBuff() {
    int refusal = 0;
    DeviceSlot* s = workerSlot(deviceNumber, &DeviceSlot::player, refusal);
    if (s == nullptr) {
        return refusal;
    }
    s->sound.playFromFile.store(0);
    // A stream has no length; the last file's would turn the stream's bytes into a rate.
    s->sound.playFileLength.store(0);
    s->sound.playedBytes.store(0);
    s->player.playStop.store(0);
    s->player.playFinished.store(0);
    s->player.playActive.store(1);
    wakeSoundWorkers(*s);
    return 1;
}

int CHusb_IO::WriteSoundFromPCToBuffer(const unsigned char* data, int count) {
    int refusal = 0;
    DeviceSlot* s = workerSlot(deviceNumber, &DeviceSlot::player, refusal);
    if (s == nullptr) {
        return refusal;
    }
    if (count <= 0) {
        return 512;
    }
    if (data == nullptr) {
        return kBadArgument;
    }
    auto taken = [s] { return s->sound.hostWriteFull.load(kAcquire) == 0; };
    auto waitTaken = [s, &taken] { return pollUntil(2, kWriteTakenPolls, taken, s->stateChanged); };
    const std::uint32_t total = static_cast<std::uint32_t>(count);
    for (std::uint32_t at = 0; at < total; at += kHostBlock) {
        // A block an earlier call left behind is still the player's to take: it is never
        // overwritten, it goes first.
        if (!waitTaken()) {
            return kTimedOut;
        }
        const std::uint32_t m = std::min(total - at, kHostBlock);
        std::memcpy(s->sound.hostWriteBuf, data + at, m);
        s->sound.hostWriteSize.store(static_cast<std::int32_t>(m));
        s->sound.hostWriteFull.store(1, kRelease);
        wakeSoundWorkers(*s);
        if (!waitTaken()) {
            return kTimedOut;
        }
    }
    return 512;
}

int CHusb_IO::CloseWriteSoundToBuff() {
    int refusal = 0;
    DeviceSlot* s = workerSlot(deviceNumber, &DeviceSlot::player, refusal);
    if (s == nullptr) {
        return refusal;
    }
    if (s->player.playActive.load() != 1) {
        return 1;
    }
    if (!waitForPlayerToStop(*s)) {
        return kTimedOut;
    }
    s->player.playActive.store(0);
    return 1;
}
