// The device library: one CHusb_IO handle per box, selected by a device number 0..3.
//
// Results of the operations: 1 done; -1 not connected (nothing sent); -2 the needed worker
// does not run; -3 a bounded wait timed out; -4 a precondition is not met. No operation throws.
//
// A handle whose device number is outside 0..3 reaches no device: the number is kept as
// given, every command returns -1, the status word reads TS_NOT_CONNECTED alone (so
// IfConnectUSB returns 1), SetTelStatus changes nothing, IfNotCompleteInitUSB returns at
// once, and InitialUSB_IO and ExistUSB_IO return 1 without starting or stopping anything.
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
    int ExistUSB_IO();
    int GetTelStatus();
    void SetTelStatus(int value);
    // Despite the name: 1 when the box is NOT connected, 0 when it is.
    int IfConnectUSB();
    // Returns once the reader has settled the connection state, at once when no reader runs,
    // and after at most 5 s while the box keeps refusing to be probed.
    void IfNotCompleteInitUSB();
    void TelSleep(unsigned int ms);

    // Hands one 64-byte command packet to the writer; does not wait for the answer.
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
