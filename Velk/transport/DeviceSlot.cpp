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
    s.dtmfIn.store(0);
    s.dtmfOut.store(0);
    s.toneIn.store(0);
    s.toneOut.store(0);
    s.playRequest.store(0);
    s.dialPara1.store(5);
    s.dialPara2.store(5);
    s.dialPara3.store(6);
    s.recordLength.store(0);
    s.recordFinished.store(1);
    s.recordOn.store(0);
    s.hostReadMode.store(0);
    s.playing.store(0);
    s.playFromFile.store(0);
    s.playSeekRequest.store(0);
    s.playMode.store(0);
    s.playParam.store(1);
    s.hostReadFullA.store(0);
    s.hostReadFullB.store(0);
    s.hostWriteFull.store(0);
    s.telStatus.store(TS_NOT_CONNECTED);
}

}  // namespace velk::transport
