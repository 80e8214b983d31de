// The device library: one CHusb_IO handle per box, selected by a device number 0..3.
//
// Results of the operations: 1 done; -1 not connected (nothing sent); -2 the needed worker
// does not run; -3 a bounded wait timed out; -4 a precondition is not met. No operation throws.
//
// A handle whose device number is outside 0..3 reaches no device: the number is kept as
// given, every command returns -1, the status word reads TS_NOT_CONNECTED alone (so
// IfConnectUSB returns 1), SetTelStatus changes nothing, IfNotCompleteInitUSB returns at
// once, and InitialUSB_IO and ExistUSB_IO return 1 without starting or stopping anything.
//
// Lifetime. The device table lives from the library's load to the end of the process and is
// never destroyed: a process may end (return from main, exit) or unload the library with
// devices still open, and ends promptly. Workers still running then touch nothing that is gone;
// once a device has been opened the library stays loaded (dlclose and FreeLibrary leave it in
// place) for the rest of the process.
//
// Workers a close gave up on. ExistUSB_IO waits for each worker within a bound and leaves one
// that does not end in time (a reader blocked in a read the box never completes, a writer
// blocked in a write, the watcher showing its notice). Such a worker ends by itself later. When
// the device is opened again before that, the old worker changes nothing of the new connection:
// a status packet it still reads is dropped, a transfer failure of its own is not a loss of the
// new connection.
//
// The connection-lost notice is shown with the warning icon and the application's name as its
// caption, on top of every window. A notice still pending when the device is being closed is
// not shown: the application closed the device itself.
//
// Builds. The box's driver takes a 32-bit address in its control request record: the 32-bit
// build (i686) is the one for real boxes. The x86_64 build passes the low 32 bits of the
// address, which a real box's driver cannot follow; it exists to run the test suite and the
// simulated box as a Windows program. The recorder runs at the highest priority where the system
// allows it (on Linux that needs a privilege; without it the recorder runs at normal priority).
#pragma once

#include "Velk/VelkExport.h"
#include "Velk/platform/CObject.h"

// Bits of the status word.
enum : unsigned int {
    TS_CALL_IN = 0x1,
    TS_OFFHOOK = 0x2,
    TS_INIT_DONE = 0x4,
    TS_PHONE = 0x8,
    TS_BUSY = 0x10,  // a command is outstanding
    TS_CALLED_PICKUP = 0x20,
    TS_PLAY_END = 0x40,
    TS_PROBED = 0x80,
    TS_LINK_LOST = 0x100,
    TS_NOT_CONNECTED = 0x200,
    TS_LINK_CHANGED = 0x8000,
    TS_BUSY_TONE = 0x20000,
    TS_EVENT_03 = 0x40000,
    TS_EVENT_06 = 0x80000,
    TS_PHONE_LATCH = 0x100000,
    TS_PICKUP_MODE1 = 0x200000,
    TS_PICKUP_MODE2 = 0x400000,
};

class VELK_API CHusb_IO : public CObject {
public:
    CHusb_IO();
    explicit CHusb_IO(int deviceNumber);
    // Closes the device's connection, for every handle of the same number.
    ~CHusb_IO() override;

    // Connection and status word.
    int InitialUSB_IO();
    int InitialUSB_IOEx(int unused);
    // Each wait for a worker polls up to 101 times and ends at once, without a sleep, when the
    // worker has already ended.
    int ExistUSB_IO();
    int GetTelStatus();
    void SetTelStatus(int value);
    // Despite the name: 1 when the box is NOT connected, 0 when it is.
    int IfConnectUSB();
    // Returns once the reader has settled the connection state, at once when no reader runs,
    // and, while the box keeps refusing to be probed, after 501 polls of 10 ms (about 5 s):
    // like every bounded wait of the library, a limit of 500 gives up after poll 501.
    void IfNotCompleteInitUSB();
    void TelSleep(unsigned int ms);

    // Hands one 64-byte command packet to the writer; does not wait for the answer. While a
    // recording is requested it first asks the recorder to pause, and lowers that request again
    // whenever it raised it, also when the recording ended meanwhile (a request left raised
    // would keep the next recording from ever reading).
    int Write_Data_to_USB(unsigned char* packet);
    // Applies one hook-and-event record (3 bytes) to the status word.
    void ProcQXStatus(unsigned char* record);

    // Line: hook, incoming calls and caller number, dialling and call progress, audio settings.

    // Sound: WAV files, recording, playback, host streams.

    // Device: reply cipher, device information, flash and device number, factory tests.

    int deviceNumber;
    unsigned char echoBuf[64];

private:
    void Create_WRWThd();
    int RequestSpaceCode();
};

extern "C" {
// Chooses the driver backend, "win32" or "sim", before the first device is opened. Returns 1
// when chosen, 0 when the name is unknown or a backend is already in use.
VELK_API int Velk_SelectDriver(const char* name);
// Replaces the library's message boxes by the application's handler, which receives the text
// in UTF-8 and returns when the user has seen it. nullptr restores the message boxes.
VELK_API void Velk_SetNoticeHandler(void (*handler)(const char* utf8Text, void* context),
                                    void* context);
}
