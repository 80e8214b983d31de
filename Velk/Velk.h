// The device library: one CHusb_IO handle per box, selected by a device number 0..3.
//
// Results of the operations: 1 done; -1 not connected (nothing sent); -2 the needed worker
// does not run; -3 a bounded wait timed out; -4 a precondition is not met. No operation throws.
//
// Commands. One command is outstanding per box (TS_BUSY) until the box's next completing
// status packet. A command waits up to 10 s for the one before it. If an operation still
// waits for that one's answer, the command is refused with -3, unsent. If nobody does (its
// operation gave up, or it was Write_Data_to_USB or the caller-number acknowledgement), the
// command goes out after those 10 s: a late answer still completes the command it belongs
// to, and an answer that never comes does not refuse every command after it.
//
// The caller-number acknowledgement (0x29) never holds up the status reader: the reader leaves
// it owed and goes on decoding, and the writer sends it once the channel is idle, as a command
// nobody awaits. A command handed over while one is owed sends it first and waits for its
// answer, so the acknowledgement's answer never completes the application's command. One that
// the recorder does not let through (no pause within 10 s) is not sent, as a refused command
// is not.
//
// Longest waits (each a poll loop; a limit of N polls gives up after N + 1 sleeps):
// - Every command: up to 10.1 s for the command before it, 10.1 s more for each caller-number
//   acknowledgement still owed, while recording 10.1 s for the recorder to pause, then its own
//   limit: 3.1 s (the hook, the settings of 30 polls, the device reads), 10.1 s (the call
//   settings, the audio path, the factory tests), 20.1 s (dialling). WriteDataToFlash waits so
//   for each of its four packets, Test_End0_WR for each of its three sends.
// - InitialUSB_IO about 0.5 s for the pipes; IfNotCompleteInitUSB about 5 s; ExistUSB_IO one
//   command's wait for its wake-up of the reader, then about 2 s for each worker.
// - Sound: StartReadSound about 1 s for the last job, then its command; StopReadSound about
//   12 s; StartPlaySound about 3 s for the recorder; StopPlaySound about 10 s;
//   ReadSoundFromBufferToPC 6 s a block; CloseReadSoundInPC 6 s; WriteSoundFromPCToBuffer
//   about 200 ms a block.
// - Queries of the status word, the rings and the stored answers never wait.
//
// Threads. Any operation may be called from several threads at once, on one device or on
// several: commands to one box go one after the other (a second caller waits for the first's
// answer, within the bounds above), and the queries read atomic state. On one device, open
// and close it from one thread at a time, run one recording (or host-read stream) and one
// playback (or host-write stream) at a time, and read a host stream from one thread. The text
// ReadstrCallNmb returns is the device's, shared by every thread that calls it.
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
// A sound job still running when the device is closed ends with the close: a recording is
// finished into its file as by StopReadSound, a playback or host stream ends where it waits, and
// every file is released before ExistUSB_IO returns.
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
// not shown: the application closed the device itself. A connection lost while a recording
// streams is never told by this notice, whichever worker sees the loss first: the recording
// reports it (the job ends failed; StopReadSound returns -1 while the box is away, else -3 at
// once with "In StopReadSound Error!"). Losses after that, with no recording streaming, show
// the notice once each.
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
    // A null output pointer counts as empty input: -2, nothing sent, read or cleared.

    // Take the line off hook or put it back: 1, -1, -3 or the hand-over's code. The library's
    // off-hook bit changes before the command goes out and stays changed when it fails; a take
    // of a line already off hook (or a drop of one on hook) returns 1 and sends nothing. Of
    // several threads taking (or dropping) the line of one device at once, only the one that
    // finds it on the other side sends the command; the others return 1 and send nothing.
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
    // Clears the call bit. A message that arrives meanwhile is read whole or not at all. A
    // single-message number gives at most 52 characters: the message is stored up to the
    // packet's end, and what follows it in the device's record is the call's stamp.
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
    // reports it by itself), or -1, -3 or the hand-over's code. The word is returned as an
    // int: one with its top bit set reads as a negative number, which a caller cannot tell
    // from an error code (CheckCanNextCallIn treats it as the word it is).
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
    //
    // Files are A-law WAV files with a 48-byte header; recordings hold the line's sound in
    // blocks of 500 bytes. Names are narrow strings passed to the system as they are. On
    // Windows no other program may write a file being recorded (it may read it) nor open one
    // being played; on Linux nothing keeps another process from writing either.
    //
    // Choices of this library:
    // - A sound file is a regular file: a name that is a pipe, a device or a folder cannot be
    //   opened; it is left untouched and no worker waits in it.
    // - A playback whose file cannot be opened or read ends without claiming progress
    //   (GetWriteSoundRate -1 until the next start); the box is told that it ended, since it
    //   still asks for blocks.
    // - A recording whose file cannot be created or written (a full disk) ends failed. Its
    //   file is cut to the blocks that reached the disk whole and gets its final header;
    //   ReadRecLength gives its size. If even that fails it keeps its provisional header. A
    //   header that does not fit at all leaves no file.
    // - A recording job that ended failed (its file, its pipe, a lost connection) is not
    //   waited for: StopReadSound and CloseReadSoundInPC show "In StopReadSound Error!" and
    //   return -3 at once; ReadRecLength then reads 4294967293 unless a finished file was
    //   kept, and ReadRecError tells why.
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

    // 1 when the path names an existing regular file (or a link to one), else 0: a folder, a
    // pipe or a device is no sound file. Opens nothing; any device.
    int CheckWavFileExist(const char* path);

    // Command 7: the box starts (on) or stops streaming the line; mode is its low byte.
    int SetRecordStatus(bool on, int recordMode);
    // Records the line into fileName, leaving out every '*' and '#'. 1 started; -4 when
    // recordMode <= 0 and the line is not taken, or the name is refused; -2 no recorder, or
    // its last job has not ended within about 1 s (a recording still running, or one whose
    // stop gave up); the command's -3 (or -1) when the box did not confirm the start: nothing
    // is started, since without the box's stream the recorder would wait for it for ever.
    int StartReadSound(const char* fileName, int recordMode);
    // The same with record mode 0, from the device's own copy of the name; -4 whenever the
    // line is not taken.
    int StartReadSoundCStrF(const char* fileName);
    // Stops the recording (and a playback first); the recorded length, which after a normal
    // end is the file size; -3 when the recording job ended failed (at once; ReadRecError
    // says why) or the recorder did not finish within about 12 s (a notice is shown in both
    // cases); -1 when the stop command failed.
    int StopReadSound();
    // The recorded length as an unsigned number (-3 reads 4294967293).
    unsigned int ReadRecLength();
    // Why the last recording job ended failed: 0 while it runs, after a normal end, or when
    // none has run; else the system's error code of the file operation that failed (errno,
    // GetLastError on Windows; a full disk gives ENOSPC or ERROR_DISK_FULL, a name that is no
    // regular file EINVAL or ERROR_INVALID_PARAMETER), or -1 when the box's sound stream or
    // the connection failed. A start clears it. A program can poll it while it records.
    int ReadRecError();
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
    // once for an unread play-end report; -1 after an on-hook report or a failed file. A
    // host-write stream has no length: 0 while it runs.
    int GetWriteSoundRate();
    // The bytes of the file played (from its start), or of the host-write stream sent since
    // it opened.
    unsigned long long GetWriteSoundBytes();

    // Host-read stream: the line's packet pairs as the box sends them, headers included.
    // -2, -3 and -1 as for StartReadSound.
    int OpenReadSoundInPC(int recordMode);
    // Delivers count bytes into buffer, which holds count + 1 (a zero byte follows the data).
    int ReadSoundFromBufferToPC(unsigned char* buffer, int count);
    // The raw bytes read in the stream; -3 when the recorder did not finish within about 6 s.
    int CloseReadSoundInPC();
    // Host-write stream: raw A-law bytes, sent in whole packets of 256 bytes.
    int OpenWriteSoundToBuff();
    // 512 when every block of 512 bytes was taken; -3 when one was not taken in about 200 ms.
    // After -3 the block last handed over stays in the buffer and is still played unless the
    // stream closes first; the blocks after it were not handed over. GetWriteSoundBytes,
    // read before and after, tells how much of data the player took.
    int WriteSoundFromPCToBuffer(const unsigned char* data, int count);
    int CloseWriteSoundToBuff();

    // Device: reply cipher, device information, flash and device number, factory tests.
    //
    // Caller memory is passed without a length and must hold what the comment says; a null
    // pointer where memory is needed gives -4 and sends nothing. Every operation that talks to
    // the box returns -1 while it is not connected, passes on the command channel's -2 and -3,
    // and returns -3 when the box does not answer within its poll limit; a read that fails
    // leaves the caller's memory untouched.

    // Reply cipher. A key schedule is 7 x 10 words used 1-based: subkey j of round r at
    // [j][r], the output step's in column 9. These touch no box.
    //
    // a (.) b, multiplication modulo 65537 with 0 standing for 65536; a and b are 0..65535.
    static unsigned short mul(unsigned int a, unsigned int b);
    // Makes the 16 bytes at key the caller key of this device number, for every handle of it:
    // the identity reads encipher their answers with it. Until the first call the caller key's
    // schedule is all zero; it is kept across opens. nullptr changes nothing.
    void SetKey(const unsigned char* key);
    // One 8-byte block from in to out (they may be the same bytes) through schedule.
    static void cip(const unsigned char* in, unsigned char* out,
                    const unsigned short schedule[7][10]);
    // Independent 8-byte blocks: one when length is below 8, length / 8 when it is a multiple
    // of 8, else one more, which reads and writes a whole block past length; both buffers hold
    // whole blocks. A length of 0 or less (or a null buffer) transforms nothing.
    static void Add_Sub_Secret(const unsigned char* in, unsigned char* out, int length,
                               const unsigned short schedule[7][10]);

    // Device information. The three identity reads write 17 bytes: the box's 16 bytes
    // enciphered with the caller key (SetKey), then a zero. Only the caller's memory receives
    // them: the device's answer field keeps the box's bytes as they came. They use the device key
    // and key-word multiplier settings (QX_DEVICE_KEY, QX_KEY_MULTIPLIER; README.md); when a set
    // value is malformed they return -4 and send nothing.
    int ReadModuleNmb(unsigned char* out);
    int ReadManuSerial(unsigned char* out);
    int ReadAdaptChar(unsigned char* out);
    // 2 bytes: the box's byte and a zero.
    int ReadQX_Type(unsigned char* out);
    int ReadWritingInfoCounter(unsigned char* out);
    // 12 bytes: 11 from the box and a zero.
    int ReadHSPInfo(unsigned char* out);
    // 6 bytes: 5 from the box and a zero.
    int ReadSP_Sum(unsigned char* out);
    // Four words: three values from the box and a zero.
    int ReadADCModValue(unsigned short* out);
    // 2 bytes: low and high byte of the converter word; no terminator.
    int Read_ADC01_Modified(unsigned char* out);
    // The box's raw temperature byte, 0..255; negative results are failures.
    int ReadSTM32Temp();
    // Sends one setting byte to the box; 1 once the box has answered.
    int ModKVer(unsigned char value);
    // 23 bytes: the library's version text and a zero. Needs no box; nullptr writes nothing.
    void ReadVelkVersion(char* out);

    // Flash and device number.
    // Writes 240 bytes from data into the box's flash in four packets; the box's result byte
    // (0..255, 0 included) once all four are answered, -1 when not connected, and -3 when any
    // packet cannot be sent or is not answered (the rest are then not sent).
    int WriteDataToFlash(unsigned char* data);
    // Sends the 18-byte device-number record; the box's result byte (0..255) when answered.
    int SetQXDeviceNmb(unsigned char* record);
    // Command 18 with parameter 0 and 1; 1 once answered.
    int FS_Open();
    int FS_Close();

    // Factory tests.
    // Sends code with buf[0..59] from packet byte 4 on and waits 100 polls for the box's echo; a
    // send left unanswered is given up and the packet sent again, three sends in all, after
    // which it shows "Receive Error!". A send the channel refuses ends the attempts silently.
    // Then (unless not connected) buf[4..63] receives the last echo this handle holds, kind
    // byte first, and the result is 1: judging the echo is the caller's. buf holds 64 bytes.
    int Test_End0_WR(unsigned char code, unsigned char* buf);
    // Test commands 224..226 and 228; 1 once answered. Only the low byte of each int is sent;
    // values points to five ints.
    int Test_U2(unsigned char value);
    int Test_Status(unsigned char value);
    int Test_CtrlOut(int first, int second);
    int Test_Flash(int first, int* values);

private:
    static unsigned short inv(unsigned short x);
    // Expands key into its schedule (forward) and the schedule that undoes it (inverse).
    static void Generate_Key(const unsigned char* key, unsigned short forward[7][10],
                             unsigned short inverse[7][10]);
    // The device key's deciphering schedule for this device, made at every open.
    void makeDeviceKeySchedule();

public:
    int deviceNumber;
    unsigned char echoBuf[64];

private:
    void Create_WRWThd();
    int RequestSpaceCode();
};

extern "C" {
// Chooses the driver backend, "win32" or "sim" (or "win32-wine", for the test driver under
// wine), before the first device is opened. Returns 1 when chosen, 0 when the name is unknown
// or a backend is already in use.
VELK_API int Velk_SelectDriver(const char* name);
// Replaces the library's message boxes by the application's handler, which receives the text
// in UTF-8 and returns when the user has seen it. nullptr restores the message boxes.
VELK_API void Velk_SetNoticeHandler(void (*handler)(const char* utf8Text, void* context),
                                    void* context);
}
