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
    //
    // Files are A-law WAV files with a 48-byte header; recordings hold the line's sound in
    // blocks of 500 bytes. Names are narrow strings passed to the system as they are.
    //
    // Choices of this library:
    // - A file that cannot be created, opened, written or read ends its job as a failed pipe
    //   does, and the file is released. A recording then stays unfinished (its header keeps
    //   the provisional sizes): StopReadSound waits out its 12 s, shows "In StopReadSound
    //   Error!" and returns -3, and ReadRecLength reads 4294967293. A playback ends without
    //   claiming progress: GetWriteSoundRate returns -1 until the next start; the box is told
    //   that the playback ended, since it still asks for blocks.
    // - An abandoned job (failed pipe or file, or an unplugged box) releases its file before
    //   the worker goes idle, so the next job may use the same name at once.
    // - Names too long for the workers are refused with -4 and nothing is started or sent:
    //   a recording name over 263 characters once '*' and '#' are left out, a name over 1023
    //   characters given to StartReadSoundCStrF, StartPlaySound or StartPlaySoundCStr. A null
    //   name is refused the same way; nothing is ever cut.
    // - The short last block of a file is played whole: its remainder after the last full
    //   256-byte packet goes out as one more packet completed with A-law silence (0xD5).
    //   Host-write blocks send whole packets only.
    // - ReadSoundFromBufferToPC waits at most 6 s for each 512-byte block. It returns the
    //   bytes it delivered, fewer than count when the wait ran out or the stream ended before
    //   the last block; -3 when the wait ran out with nothing delivered, -2 when the stream
    //   was closed (by another thread) or its recording job has ended with nothing delivered.
    // - The recorder's wait for a read request ends after 6 s, on CloseReadSoundInPC and on
    //   the close of the device; the job then ends normally, so a close before the first read
    //   returns 0 at once instead of timing out.
    // - A host-write block left in the buffer by a call that timed out is never overwritten:
    //   the next call first waits (about 200 ms) for the player to take it.
    // - Start positions are thousandths of the file length, header included: below 4,000,000
    //   bytes the start is position x length / 1000, from there on position x (length /
    //   1000). A negative position starts at the beginning.
    //
    // The application stops its jobs (StopReadSound, StopPlaySound, CloseReadSoundInPC,
    // CloseWriteSoundToBuff) before it closes the device: a running job outlasts the close.

    // 1 when the path names an existing file or folder, else 0. Opens nothing; any device.
    int CheckWavFileExist(const char* path);

    // Command 7: the box starts (on) or stops streaming the line; mode is its low byte.
    int SetRecordStatus(bool on, int recordMode);
    // Records the line into fileName, leaving out every '*' and '#'. 1 started; -4 when
    // recordMode <= 0 and the line is not taken, or the name is refused; -2 no recorder.
    int StartReadSound(const char* fileName, int recordMode);
    // The same with record mode 0, from the device's own copy of the name; -4 whenever the
    // line is not taken.
    int StartReadSoundCStrF(const char* fileName);
    // Stops the recording (and a playback first); the recorded length, which after a normal
    // end is the file size; -3 when the recorder did not finish within about 12 s (a notice
    // is shown); -1 when the stop command failed.
    int StopReadSound();
    // The recorded length as an unsigned number (-3 reads 4294967293).
    unsigned int ReadRecLength();
    // The local date and time, one field each as digits and a zero byte: GetYear 4 digits (5
    // bytes written), the others 2 (3 bytes). Always 1; no device needed.
    int GetYear(char* out);
    int GetMoth(char* out);
    int GetDay(char* out);
    int GetHour(char* out);
    int GetMin(char* out);
    int GetSec(char* out);

    // Plays fileName from startPermille thousandths of its length. Modes 1 and 2, and a mode
    // carrying the hidden play-mode code in its upper 28 bits (only its low 4 bits are sent),
    // play without a taken line; any other mode needs it (-4). -2 no player; -3 the recorder
    // did not pause within about 3 s.
    int StartPlaySound(const char* fileName, int startPermille, int playMode, int playParam,
                       int playFlag);
    // The same from the device's own copy of the name.
    int StartPlaySoundCStr(const char* fileName, int startPermille, int playMode, int playParam,
                           int playFlag);
    // Ends the playback and lets the recorder go on. 1 (also when nothing plays); -3 when the
    // player did not end within about 10 s.
    int StopPlaySound();
    // Command 9 with its four bytes as given.
    int SetPlayStatus(unsigned char on, unsigned char mode, unsigned char param,
                      unsigned char flag);
    // Moves a running file playback to startPermille before its next block.
    void SeekFilePointForTelInfo(int startPermille);
    // Progress in thousandths; 1000 or a little more once the end of the file was read, and
    // once for an unread play-end report; -1 after an on-hook report or a failed file.
    int GetWriteSoundRate();
    unsigned long long GetWriteSoundBytes();

    // Host-read stream: the line's packet pairs as the box sends them, headers included.
    int OpenReadSoundInPC(int recordMode);
    // Delivers count bytes into buffer, which holds count + 1 (a zero byte follows the data).
    int ReadSoundFromBufferToPC(unsigned char* buffer, int count);
    // The raw bytes read in the stream; -3 when the recorder did not finish within about 6 s.
    int CloseReadSoundInPC();
    // Host-write stream: raw A-law bytes, sent in whole packets of 256 bytes.
    int OpenWriteSoundToBuff();
    // 512 when every block of 512 bytes was taken; -3 when one was not taken in about 200 ms.
    int WriteSoundFromPCToBuffer(const unsigned char* data, int count);
    int CloseWriteSoundToBuff();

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
