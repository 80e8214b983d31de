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
    // A null output pointer counts as empty input: -2, nothing sent, read or cleared.

    // Take the line off hook or put it back: 1, -1, -3 or the hand-over's code. The library's
    // off-hook bit changes before the command goes out and stays changed when it fails; a take
    // of a line already off hook (or a drop of one on hook) returns 1 and sends nothing.
    int PickUp();
    int PutDown();
    // As PickUp and PutDown, with a mode byte for the box (low 8 bits); PutDownEst also clears
    // the phone bit.
    int PickUpEst(int mode);
    int PutDownEst(int mode);
    int SetEstimateStatus(int value);
    // Hook queries; they never talk to the box. 1 while the line is off hook.
    int CheckPutDown();
    // 0 on hook; off hook 1 when the box's last off-hook report carried mode byte 1, else 2.
    int LinePickUpMode();
    // 1 while the box reports the telephone set off hook. One entry under three names.
    int CheckPutDownInEstimate();
    int ReadPhoneStatus() { return CheckPutDownInEstimate(); }
    int CheckPhone_PutDown() { return CheckPutDownInEstimate(); }

    // 1 once per call event (the call bit is cleared), else 0.
    int CheckCallStatus();
    // Clears the call bit and the link-changed bit.
    void ClearCallBit();
    // The caller's number as text into out (at least 61 bytes): 1 (empty when none has come),
    // -1 not connected (out untouched), -2 the box reported a failed reception (empty text).
    // Clears the call bit. A message that arrives meanwhile is read whole or not at all.
    int Read_Call_Nmb(char* out);
    // The number Read_Call_Nmb gives, in a text of this device that stays valid until the next
    // ReadstrCallNmb for the device; the empty text when Read_Call_Nmb does not return 1.
    const char* ReadstrCallNmb();
    int DetectRing();
    // Box settings of the call detection: 1, -1, -3 or the hand-over's code.
    int SetCheckDTMFCall(int on);
    int SetNextCallDelay(int delay);
    int SetFSKParam(int a, int b);
    int SetGetFSKOEData(int value);
    // Asks the box for a block of FSK data: 63 bytes into out (the last one 0) and the block's
    // first byte plus 1 as result (1..256); -1, -3 (out untouched) or the hand-over's code.
    int GetOEData(unsigned char select, unsigned char* out);
    // The box's flag word (asked for with a command unless a playback runs, when the box
    // reports it by itself), or -1, -3 or the hand-over's code.
    int ReaddiFlagsValue();
    // 1 when the box lets the next call in (flag bit 26 clear); 0 otherwise and on any error.
    int CheckCanNextCallIn();

    // Dials the text (digits, '*', '#', letters A..L; see the digit table) on a line that is
    // off hook: 1, -1, -2 empty text, -3, -4 on hook, or the hand-over's code. DialNmb sends at
    // most the first 41 characters, DialNmbCStr the first 40; the rest of a longer text is
    // ignored.
    int DialNmb(const char* number);
    int DialNmbCStr(const char* number);
    // The three dial parameters sent with every dial command; returns 1.
    int SetDialPara(int p1, int p2, int p3);
    int SetDialParaToQX(int a, int b, int c);
    // Empties the tone ring and clears the called-party pick-up bit, then sends value.
    int SetContinueReturn450Hz(int value);
    // Takes one tone pair into out[0], out[1]: 1, -1, or -2 when none waits.
    int Get450HzRecd(unsigned short* out);
    // 1 once per busy tone heard (the bit is cleared), else 0.
    int ReadBusyBit();
    void ClearBusyCheckBit();
    // 1 once per called-party pick-up (the bit is cleared), 0, or -1 not connected.
    int GetCalledPickUpStatus();
    // Takes one key code into out[0] with out[1] = 0: 1, -1, or -4 when none waits.
    int GetDTMFCode(unsigned char* out);
    // Takes up to three key codes into out[0..2] (positions without a code keep their value)
    // and sets out[3] = 0: 1, -1, or -4 when none waits.
    int TestTool_GetDTMFCode(unsigned char* out);

    // Audio path settings: 1, -1, -3 or the hand-over's code.
    int SetAmp(int level);
    int IfMute(int on);
    int IfMicOut(int on);
    int GetLine_Mic(int select);
    // 0 is sent as 1 and values above 112 as 112; negative values as their low 8 bits.
    int SetDetectSoundValue(int value);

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
