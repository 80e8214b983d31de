// Recording the line into a file: the start and stop operations and the stream command.
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/platform/Notice.h"
#include "Velk/sound/SoundControl.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"
#include "Velk/transport/Workers.h"

using namespace velk::transport;
using velk::platform::pollUntil;

namespace velk::sound {
namespace {

constexpr int kStopPolls = 120;  // 121 sleeps of 100 ms, about 12 s

// The name the recorder creates: the caller's name without its '*' and '#'. Empty when the
// name is missing or longer than the recorder takes; nothing is ever cut.
bool filterRecordName(const char* name, char (&out)[kMaxRecordName + 1]) {
    if (name == nullptr) {
        return false;
    }
    std::size_t n = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '*' || *c == '#') {
            continue;
        }
        if (n == kMaxRecordName) {
            return false;
        }
        out[n++] = *c;
    }
    out[n] = '\0';
    return true;
}

// The start shared by StartReadSound and StartReadSoundCStrF, once the line condition passed.
int startFileRecording(int device, DeviceSlot& s, const char* name, int mode) {
    if (!workerRuns(s.recorder)) {
        return kNoWorker;
    }
    char filtered[kMaxRecordName + 1];
    if (!filterRecordName(name, filtered)) {
        return kBadArgument;
    }
    if (!recorderFree(s)) {
        return kRecorderBusy;
    }
    if (const int told = tellBoxToStream(device, mode); told < 1) {
        return told;
    }
    clearBits(s, TS_PLAY_END);
    std::memcpy(s.recorder.fileName, filtered, std::strlen(filtered) + 1);
    s.sound.recordLength.store(0);
    s.sound.recordFinished.store(0);
    s.sound.recordOn.store(1);
    s.sound.hostReadMode.store(0);
    s.recordPause.store(0);
    // Last: the worker reads the name and the fields above once it sees the request.
    s.recorder.startFlag.store(1);
    wakeSoundWorkers(s);
    return 1;
}

constexpr int kWakePolls = 20;

// A job still in its read when its stop gives up reads a box that sends nothing: the stream
// command was lost or dropped on its way while something else completed it. Nothing else ends
// that read, and every command would wait for the recorder to pause, the stop's own included.
// So the stop tells the box to stream once more, without waiting for the pause: the read
// returns, the job sees it was stopped and ends, and the recorder is free again. The stop has
// reported its failure already; the job's end changes nothing of it.
void wakeRecorderInItsRead(int device, DeviceSlot& s) {
    if (s.recordReading.load() != 1) {
        return;
    }
    s.sound.recordWake.store(1);
    (void)setRecordStatus(device, true, s.sound.streamMode.load());
    (void)pollUntil(100, kWakePolls, [&s] { return s.recordReading.load() == 0; });
    s.sound.recordWake.store(0);
}

}  // namespace

int setRecordStatus(int device, bool on, int mode) {
    const CommandPacket packet = makeCommand(
        kRecordStatus, {static_cast<std::uint8_t>(on ? 1 : 0), static_cast<std::uint8_t>(mode)});
    return sendAndWait(device, packet, kLimitShort);
}

int tellBoxToStream(int device, int mode) {
    DeviceSlot* s = findSlot(device);
    if (s == nullptr) {
        return kNotConnected;
    }
    // Taken before the command goes out: a loss after it, even one the command raced, makes
    // the job refuse to read a box that may have forgotten the command.
    const std::uint32_t losses = s->connectionLosses.load();
    const int told = setRecordStatus(device, true, mode);
    s->sound.streamToldAtLosses.store(losses);
    s->sound.streamMode.store(static_cast<std::uint8_t>(mode));
    return told;
}

int endRecording(int device, int finishPolls) {
    int refusal = 0;
    DeviceSlot* s = workerSlot(device, &DeviceSlot::recorder, refusal);
    if (s == nullptr) {
        return refusal;
    }
    if (s->player.playActive.load() == 1) {
        (void)stopPlayback(device);
        s->sound.playing.store(0);
    }
    s->sound.recordOn.store(0);
    // A job that has already ended failed is waited for no longer. Its recorded length stays
    // the size of a file it finished; no other is claimed.
    const bool ended =
        pollUntil(100, finishPolls, [s] { return s->sound.recordFinished.load() != 0; });
    const std::uint8_t finished = s->sound.recordFinished.load();
    const bool failed = !ended || recordEndedFailed(finished);
    if (!ended || finished == kRecordFailed) {
        s->sound.recordLength.store(kFailed);
    }
    if (!ended) {
        wakeRecorderInItsRead(device, *s);
    }
    if (failed) {
        platform::showNotice("In StopReadSound Error!");
    }
    if (setRecordStatus(device, false, 0) < 0) {
        return kCommandFailed;
    }
    return failed ? kFailed : s->sound.recordLength.load();
}

}  // namespace velk::sound

using namespace velk::sound;

int CHusb_IO::SetRecordStatus(bool on, int mode) {
    return setRecordStatus(deviceNumber, on, mode);
}

int CHusb_IO::StartReadSound(const char* fileName, int recordMode) {
    DeviceSlot* s = connectedSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    if (recordMode <= 0 && !hasBits(*s, TS_OFFHOOK)) {
        return kPrecondition;
    }
    return startFileRecording(deviceNumber, *s, fileName, recordMode);
}

int CHusb_IO::StartReadSoundCStrF(const char* fileName) {
    DeviceSlot* s = findSlot(deviceNumber);
    if (s == nullptr) {
        return kNotConnected;
    }
    // Copied before anything else, so the caller's text may go away at once. A name that does
    // not fit the copy is refused below rather than cut.
    bool fits = false;
    if (fileName != nullptr) {
        const std::size_t length = strnlen(fileName, sizeof s->sound.recordNameCopy);
        fits = length < sizeof s->sound.recordNameCopy;
        std::memcpy(s->sound.recordNameCopy, fileName, fits ? length : 0);
        s->sound.recordNameCopy[fits ? length : 0] = '\0';
    }
    if (hasBits(*s, TS_NOT_CONNECTED)) {
        return kNotConnected;
    }
    if (!hasBits(*s, TS_OFFHOOK)) {
        return kPrecondition;
    }
    return startFileRecording(deviceNumber, *s, fits ? s->sound.recordNameCopy : nullptr, 0);
}

int CHusb_IO::StopReadSound() {
    return endRecording(deviceNumber, kStopPolls);
}

int CHusb_IO::ReadRecError() {
    const DeviceSlot* s = findSlot(deviceNumber);
    return s != nullptr && recordEndedFailed(s->sound.recordFinished.load())
               ? recordError(deviceNumber)
               : 0;
}

unsigned int CHusb_IO::ReadRecLength() {
    const DeviceSlot* s = findSlot(deviceNumber);
    return s != nullptr ? static_cast<unsigned int>(s->sound.recordLength.load()) : 0;
}
