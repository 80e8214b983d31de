// Playing a WAV file onto the line: start, stop, seek, progress and the play command.
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/sound/SoundControl.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

using namespace velk::transport;
using velk::platform::Clock;
using velk::platform::pollUntil;

namespace velk::sound {
namespace {

constexpr std::uint64_t kLengthNotYetKnown = 4294967295u;
constexpr int kRecorderLeavePolls = 30;  // 31 sleeps of 100 ms
constexpr int kPlayerStopPolls = 100;    // 101 sleeps of 100 ms

// A mode that carries this code in its upper 28 bits plays without a taken line; its low 4
// bits are the mode.
constexpr std::uint32_t kHiddenModeCode = 0x6C4D9F10;
constexpr std::uint32_t kHiddenModeMask = 0xFFFFFFF0;

bool hasHiddenModeCode(int mode) {
    return (static_cast<std::uint32_t>(mode) & kHiddenModeMask) == kHiddenModeCode;
}

int startFilePlayback(int device, const char* name, int startPermille, int mode, int param,
                      int flag) {
    DeviceSlot* s = connectedSlot(device);
    if (s == nullptr) {
        return kNotConnected;
    }
    const bool hidden = hasHiddenModeCode(mode);
    if (mode != 1 && mode != 2 && !hidden && !hasBits(*s, TS_OFFHOOK)) {
        return kPrecondition;
    }
    if (!workerRuns(s->player)) {
        return kNoWorker;
    }
    if (name == nullptr || strnlen(name, kMaxPlayName + 1) > kMaxPlayName) {
        return kBadArgument;
    }
    if (hidden) {
        mode &= 0xF;
    }
    s->sound.playing.store(1);
    s->sound.playSeekRequest.store(0);
    s->sound.playFileLength.store(kLengthNotYetKnown);
    s->sound.playedBytes.store(0);
    s->sound.playStartPermille.store(startPermille);
    s->sound.playFromFile.store(1);
    s->sound.playRequest.store(0);
    std::memcpy(s->player.fileName, name, std::strlen(name) + 1);
    s->player.playFinished.store(0);
    s->player.playStop.store(0);
    s->sound.playError.store(0);
    // The recorder holds off once it sees playing; it leaves a burst at its next read.
    if (!pollUntil(100, kRecorderLeavePolls, [s] { return s->recordReading.load() == 0; })) {
        s->sound.playing.store(0);
        return kTimedOut;
    }
    s->sound.playMode.store(static_cast<std::uint8_t>(mode));
    s->sound.playParam.store(static_cast<std::uint8_t>(param));
    // The job waits for the box's requests whatever the answer.
    (void)setPlayStatus(device, 1, static_cast<std::uint8_t>(mode),
                        static_cast<std::uint8_t>(param), flag == 1 ? 1 : 0);
    s->player.playActive.store(1);
    wakeSoundWorkers(*s);
    return 1;
}

}  // namespace

int setPlayStatus(int device, std::uint8_t on, std::uint8_t mode, std::uint8_t param,
                  std::uint8_t flag) {
    return sendAndWait(device, makeCommand(kPlayStatus, {on, mode, param, flag}), kLimitNormal);
}

bool waitForPlayerToStop(DeviceSlot& s) {
    s.player.playStop.store(1);
    wakeSoundWorkers(s);
    Clock::sleep(100);
    return pollUntil(100, kPlayerStopPolls, [&] { return s.player.playFinished.load() != 0; });
}

int stopPlayback(int device) {
    int refusal = 0;
    DeviceSlot* s = workerSlot(device, &DeviceSlot::player, refusal);
    if (s == nullptr) {
        return refusal;
    }
    const bool stopped = s->player.playActive.load() != 1 || waitForPlayerToStop(*s);
    s->sound.playing.store(0);
    return stopped ? 1 : kTimedOut;
}

}  // namespace velk::sound

using namespace velk::sound;

int CHusb_IO::StartPlaySound(const char* fileName, int startPermille, int playMode, int playParam,
                             int playFlag) {
    return startFilePlayback(deviceNumber, fileName, startPermille, playMode, playParam, playFlag);
}

int CHusb_IO::StartPlaySoundCStr(const char* fileName, int startPermille, int playMode,
                                 int playParam, int playFlag) {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    // Copied before anything else, so the caller's text may go away at once. A name that does
    // not fit the copy is refused (-4, after the checks that come first) rather than cut.
    const char* copy = nullptr;
    if (fileName != nullptr) {
        const std::size_t length = strnlen(fileName, sizeof s->sound.playNameCopy);
        if (length < sizeof s->sound.playNameCopy) {
            std::memcpy(s->sound.playNameCopy, fileName, length + 1);
            copy = s->sound.playNameCopy;
        }
    }
    return startFilePlayback(deviceNumber, copy, startPermille, playMode, playParam, playFlag);
}

int CHusb_IO::StopPlaySound() {
    return stopPlayback(deviceNumber);
}

int CHusb_IO::SetPlayStatus(unsigned char on, unsigned char mode, unsigned char param,
                            unsigned char flag) {
    return setPlayStatus(deviceNumber, on, mode, param, flag);
}

void CHusb_IO::SeekFilePointForTelInfo(int startPermille) {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s != nullptr) {
        s->sound.playStartPermille.store(startPermille);
        s->sound.playSeekRequest.store(1);
    }
}

int CHusb_IO::GetWriteSoundRate() {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return 0;
    }
    const std::uint64_t length = s->sound.playFileLength.load();
    if (length == 0) {
        return 0;
    }
    const std::int32_t error = s->sound.playError.load();
    if (error < 0) {
        return error;
    }
    // Read and cleared in one step: a play-end report is given once.
    if (s->telStatus.fetch_and(~TS_PLAY_END) & TS_PLAY_END) {
        return 1000;
    }
    return static_cast<int>(s->sound.playedBytes.load() * 1000 / length);
}

unsigned long long CHusb_IO::GetWriteSoundBytes() {
    const DeviceSlot* s = findSlot(deviceNumber);
    return s != nullptr ? s->sound.playedBytes.load() : 0;
}
