// A device handle whose every call runs under the watchdog with its documented bound. The
// parts of the soak talk to the library only through this.
#pragma once

#include <memory>
#include <string>

#include "LibraryBounds.h"
#include "Velk/Velk.h"
#include "Watchdog.h"

namespace velk::soak {

// Wraps one CHusb_IO handle so that the calls made through it are timed, and passes the library's
// results back unchanged. A method puts its library call in a lambda and picks a bound; call()
// hands both, with the device number, to Watchdog::run, which marks the call begun, runs it on the
// caller's own thread and marks it ended. Nothing is retried and no result is checked here, so the
// order of opening, streaming and closing is the caller's to keep.
class WatchedDevice {
    // Every call goes through these, with its name for the watchdog's report.
    template <typename Call>
    auto call(const char* name, Bound bound, Call&& c) {
        // The lambdas below capture by reference, which holds because run invokes them before it
        // returns. The names are string literals, so the pointer stays valid however long the
        // watchdog keeps it.
        return Watchdog::run(name, device_, bound, std::forward<Call>(c));
    }
    // The limit must match the one the library waits with for that command: with a smaller one the
    // watchdog could end the run on a call still within its documented wait.
    template <typename Call>
    auto command(const char* name, int limit, Call&& c) {
        return call(name, bounds::command(limit), std::forward<Call>(c));
    }
    // For calls that share one fixed bound whatever their arguments.
    template <typename Call>
    auto query(const char* name, Call&& c) {
        return call(name, bounds::kQuery, std::forward<Call>(c));
    }

public:
    // Creating the handle is not timed; opening the device is a separate, timed call to
    // InitialUSB_IO.
    explicit WatchedDevice(int device) : device_(device), handle_(new CHusb_IO(device)) {}
    // The handle's destructor closes the device, under the close's bound.
    ~WatchedDevice() {
        // Reset here and not left to the member's own destruction, which comes after this body and
        // so outside the watchdog.
        call("~CHusb_IO", bounds::kClose, [this] { handle_.reset(); });
    }
    // With the copies deleted the class has no moves either, so handle_ stays set from the
    // constructor to the destructor and the methods need no null test.
    WatchedDevice(const WatchedDevice&) = delete;
    WatchedDevice& operator=(const WatchedDevice&) = delete;

    int device() const { return device_; }

    // Connection and status word.
    int InitialUSB_IO() {
        return call("InitialUSB_IO", bounds::kOpen, [&] { return handle_->InitialUSB_IO(); });
    }
    void IfNotCompleteInitUSB() {
        call("IfNotCompleteInitUSB", bounds::kSettle, [&] { handle_->IfNotCompleteInitUSB(); });
    }
    // Closes the device but keeps the handle, so InitialUSB_IO can open it again. It has the same
    // bound as the destructor.
    int ExistUSB_IO() {
        return call("ExistUSB_IO", bounds::kClose, [&] { return handle_->ExistUSB_IO(); });
    }
    // The sense is inverted from what the name suggests: 0 means connected, 1 means not connected.
    int IfConnectUSB() {
        return query("IfConnectUSB", [&] { return handle_->IfConnectUSB(); });
    }
    int GetTelStatus() {
        return query("GetTelStatus", [&] { return handle_->GetTelStatus(); });
    }

    // Recording.
    int StartReadSound(const std::string& file, int mode) {
        return call("StartReadSound", bounds::kStartRecording,
                    [&] { return handle_->StartReadSound(file.c_str(), mode); });
    }
    // Gives -3 when the recording did not end normally and -1 when the device is not connected.
    int StopReadSound() {
        return call("StopReadSound", bounds::kStopRecording,
                    [&] { return handle_->StopReadSound(); });
    }
    // Errors come back through the unsigned type: -3 reads as 4294967293, so compare with that
    // value and not with "less than zero".
    unsigned int ReadRecLength() {
        return query("ReadRecLength", [&] { return handle_->ReadRecLength(); });
    }

    // Playback.
    int StartPlaySound(const std::string& file, int permille, int mode) {
        return call("StartPlaySound", bounds::kStartPlayback,
                    [&] { return handle_->StartPlaySound(file.c_str(), permille, mode, 0, 0); });
    }
    int StopPlaySound() {
        return call("StopPlaySound", bounds::kStopPlayback,
                    [&] { return handle_->StopPlaySound(); });
    }
    // Progress in thousandths, or -1 after a playback whose file could not be opened.
    int GetWriteSoundRate() {
        return query("GetWriteSoundRate", [&] { return handle_->GetWriteSoundRate(); });
    }

    // Host streams.
    int OpenReadSoundInPC(int mode) {
        return call("OpenReadSoundInPC", bounds::kStartRecording,
                    [&] { return handle_->OpenReadSoundInPC(mode); });
    }
    // The bound is worked out from count, so a larger read is allowed more time. The buffer must
    // hold at least count bytes.
    int ReadSoundFromBufferToPC(unsigned char* buffer, int count) {
        return call("ReadSoundFromBufferToPC", bounds::hostRead(count),
                    [&] { return handle_->ReadSoundFromBufferToPC(buffer, count); });
    }
    int CloseReadSoundInPC() {
        return call("CloseReadSoundInPC", bounds::kCloseHostRead,
                    [&] { return handle_->CloseReadSoundInPC(); });
    }
    int OpenWriteSoundToBuff() {
        return query("OpenWriteSoundToBuff", [&] { return handle_->OpenWriteSoundToBuff(); });
    }
    int WriteSoundFromPCToBuffer(const unsigned char* data, int count) {
        return call("WriteSoundFromPCToBuffer", bounds::hostWrite(count),
                    [&] { return handle_->WriteSoundFromPCToBuffer(data, count); });
    }
    int CloseWriteSoundToBuff() {
        return call("CloseWriteSoundToBuff", bounds::kStopPlayback,
                    [&] { return handle_->CloseWriteSoundToBuff(); });
    }

    // Line.
    int PickUp() {
        return command("PickUp", bounds::kShort, [&] { return handle_->PickUp(); });
    }
    int PutDown() {
        return command("PutDown", bounds::kShort, [&] { return handle_->PutDown(); });
    }
    int DialNmb(const char* number) {
        return command("DialNmb", bounds::kLong, [&] { return handle_->DialNmb(number); });
    }
    int SetAmp(int level) {
        return command("SetAmp", bounds::kShort, [&] { return handle_->SetAmp(level); });
    }
    int ReaddiFlagsValue() {
        return command("ReaddiFlagsValue", bounds::kNormal,
                       [&] { return handle_->ReaddiFlagsValue(); });
    }
    int SetNextCallDelay(int delay) {
        return command("SetNextCallDelay", bounds::kNormal,
                       [&] { return handle_->SetNextCallDelay(delay); });
    }
    int CheckCallStatus() {
        return query("CheckCallStatus", [&] { return handle_->CheckCallStatus(); });
    }
    // The library call gives nothing back; the 0 only gives the lambda a value, which is dropped
    // here.
    void ClearCallBit() {
        query("ClearCallBit", [&] {
            handle_->ClearCallBit();
            return 0;
        });
    }
    int Read_Call_Nmb(char* out) {
        return query("Read_Call_Nmb", [&] { return handle_->Read_Call_Nmb(out); });
    }

    // Device.
    int ReadQX_Type(unsigned char* out) {
        return command("ReadQX_Type", bounds::kShort, [&] { return handle_->ReadQX_Type(out); });
    }
    int ReadSTM32Temp() {
        return command("ReadSTM32Temp", bounds::kShort, [&] { return handle_->ReadSTM32Temp(); });
    }
    int ReadModuleNmb(unsigned char* out) {
        return command("ReadModuleNmb", bounds::kShort,
                       [&] { return handle_->ReadModuleNmb(out); });
    }
    int ReadManuSerial(unsigned char* out) {
        return command("ReadManuSerial", bounds::kShort,
                       [&] { return handle_->ReadManuSerial(out); });
    }
    int ReadAdaptChar(unsigned char* out) {
        return command("ReadAdaptChar", bounds::kShort,
                       [&] { return handle_->ReadAdaptChar(out); });
    }
    void SetKey(const unsigned char* key) {
        query("SetKey", [&] {
            handle_->SetKey(key);
            return 0;
        });
    }
    int Test_End0_WR(unsigned char code, unsigned char* buf) {
        return call("Test_End0_WR", bounds::kEcho,
                    [&] { return handle_->Test_End0_WR(code, buf); });
    }
    int WriteDataToFlash(unsigned char* data) {
        return call("WriteDataToFlash", bounds::kFlashWrite,
                    [&] { return handle_->WriteDataToFlash(data); });
    }
    int FS_Open() {
        return command("FS_Open", bounds::kShort, [&] { return handle_->FS_Open(); });
    }
    // Unlike FS_Open this has a bound of its own, not one derived from a command limit.
    int FS_Close() {
        return call("FS_Close", bounds::kFsClose, [&] { return handle_->FS_Close(); });
    }

private:
    // Names the device in the watchdog's entry for each call, the destructor's included.
    int device_;
    std::unique_ptr<CHusb_IO> handle_;
};

}  // namespace velk::soak
