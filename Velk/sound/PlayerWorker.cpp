#include "Velk/sound/SoundWorkers.h"
#include "Velk/transport/Workers.h"

namespace velk::sound {

using namespace velk::transport;

void playerWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    runPipeWorker(
        device, s.player, s.playerAlive, PipeRole::Player, s.playPipeLost, [](PipeKeeper&) {},
        [] { return false; });
}

}  // namespace velk::sound
