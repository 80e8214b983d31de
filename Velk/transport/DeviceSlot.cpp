#include "Velk/transport/DeviceSlot.h"

#include "Velk/Velk.h"
#include "Velk/platform/Immortal.h"

namespace velk::transport {
namespace {

// Static storage from load to unload, never freed. Never destroyed either: workers of a device
// the application left open still run while the process exits, blocked on the slot's locks and
// condition variable.
struct SlotTable {
    DeviceSlot slots[DEVICE_SLOTS];
};
platform::Immortal<SlotTable> g_slots;

}  // namespace

DeviceSlot* findSlot(int deviceNumber) {
    if (deviceNumber < 0 || deviceNumber >= DEVICE_SLOTS) {
        return nullptr;
    }
    return &g_slots.get().slots[deviceNumber];
}

void resetForOpen(DeviceSlot& s) {
    for (Flag* alive :
         {&s.watcherAlive, &s.readerAlive, &s.writerAlive, &s.recorderAlive, &s.playerAlive}) {
        alive->store(0);
    }
    s.recordPause.store(0);
    s.recordReading.store(0);
    s.acksOwed.store(0);
    s.linkNotice.store(0);
    s.pipesOpen.store(0);
    s.readerOnline.store(0);
    s.commandPipeLost.store(1);
    s.recordPipeLost.store(1);
    s.playPipeLost.store(1);

    s.line.dtmfIn.store(0);
    s.line.dtmfOut.store(0);
    s.line.toneIn.store(0);
    s.line.toneOut.store(0);
    s.line.dialPara1.store(LineState::kDialPara1AtOpen);
    s.line.dialPara2.store(LineState::kDialPara2AtOpen);
    s.line.dialPara3.store(LineState::kDialPara3AtOpen);

    s.sound.playRequest.store(0);
    s.sound.recordLength.store(0);
    s.sound.recordFinished.store(SoundState::kRecordFinishedAtOpen);
    s.sound.recordOn.store(0);
    s.sound.hostReadMode.store(0);
    s.sound.playing.store(0);
    s.sound.playFromFile.store(0);
    s.sound.playSeekRequest.store(0);
    s.sound.playMode.store(0);
    s.sound.playParam.store(SoundState::kPlayParamAtOpen);
    s.sound.hostReadFullA.store(0);
    s.sound.hostReadFullB.store(0);
    s.sound.hostWriteFull.store(0);

    s.telStatus.store(TS_NOT_CONNECTED);
}

}  // namespace velk::transport
