// The simulated box as applications and the demo drive it, through plain C calls.
#pragma once

#include "Velk/VelkExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Publishes a new box under device number 0..3 and returns its id; -1 for any other number.
VELK_API int VelkSim_Plug(int device);
// The box disappears, or disappears and comes back as a new connection. Unknown ids are
// ignored.
VELK_API void VelkSim_Unplug(int box);
VELK_API void VelkSim_Replug(int box);
// Queues a 64-byte status packet as if the box had sent it. 1 when queued; 0 when the box is
// unknown or unplugged, or packet64 is null.
VELK_API int VelkSim_InjectStatus(int box, const unsigned char* packet64);
// withhold 1: the box takes every command and answers none, so that commands time out;
// 0: it answers again. Unknown ids are ignored.
VELK_API void VelkSim_WithholdAnswers(int box, int withhold);

// Plays a whole incoming call on the box from now on: two rings, the caller's number, the
// caller hanging up, and the box's next-call delay. form: 0 FSK single message, 1 FSK multiple
// message, 2 DTMF, 3 a reception the box fails to decode. number: 1 to 20 digits. Returns the
// call's length in milliseconds of the library's clock, from now until the box lets the next
// call in; 0 when nothing was played (unknown or unplugged box, bad form or number).
VELK_API int VelkSim_PlayCall(int box, const char* number, int form);

// How the calls played from now on send caller identification. fsk: 0 Bell 202 (the default),
// 1 V.23. dtmf, the characters around the digits: 0 A...C (the default), 1 A...#, 2 D...C,
// 3 ...#. 1 when set; 0 when the box is unknown or unplugged or a value is out of range.
VELK_API int VelkSim_SetCallerIdSignal(int box, int fsk, int dtmf);

// How the calls played from now on ring: bursts of onMs every onMs + offMs ms, count of them
// before the caller hangs up (by default 2000, 4000, 2). FSK caller identification sounds
// 500 ms after the first burst, so the pause is at least 1500 ms. 1 when set; 0 when the box
// is unknown or unplugged, a length is 0 or negative, the pause is shorter, count is not 1 to
// 10, or the longest call with these rings (20 DTMF digits, the longest next-call delay) would
// last longer than VelkSim_PlayCall can report (INT_MAX ms).
VELK_API int VelkSim_SetRingCadence(int box, int onMs, int offMs, int count);

#ifdef __cplusplus
}
#endif
