#include "Velk/sound/SoundWorkers.h"
#include "Velk/transport/Workers.h"

namespace velk::sound {

using namespace velk::transport;

void recorderWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    runPipeWorker(
        device, s.recorder, s.recorderAlive, PipeRole::Recorder, s.recordPipeLost,
        [](PipeKeeper&) {}, [] { return false; });
}

}  // namespace velk::sound
