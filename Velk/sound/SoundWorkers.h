// The two sound workers of a device: the recorder "QXDrv2" on the sound-in pipe and the
// player "QXDrv3" on the sound-out pipe.
#pragma once

namespace velk::sound {

void recorderWorker(int device);
void playerWorker(int device);

}  // namespace velk::sound
