// A stand-in for the device library that writes every call, with its arguments, into a log
// shared with the dialog's stand-in view, so a test sees the order of both.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Brennic/core/Device.h"

namespace brennic::test {

using Log = std::vector<std::string>;

struct DeviceScript {
    int initial = 1;
    int notConnected = 0;
    int startResult = 1;
    int stopResult = 48;
    // What the stop leaves in the recording's file, as the library would; empty: the stop
    // writes no file.
    std::string leftFile{};
};

class RecordingDevice : public Device {
public:
    RecordingDevice(Log& log, DeviceScript script) : log_(log), script_(script) {}

    int InitialUSB_IO() override { return note("InitialUSB_IO", script_.initial); }
    void IfNotCompleteInitUSB() override { log_.push_back("IfNotCompleteInitUSB"); }
    int IfConnectUSB() override { return note("IfConnectUSB", script_.notConnected); }
    void ClearCallBit() override { log_.push_back("ClearCallBit"); }
    int SetNextCallDelay(int delay) override {
        return note("SetNextCallDelay " + std::to_string(delay), 1);
    }
    int StartReadSound(const char* fileName, int recordMode) override {
        fileName_ = fileName;
        return note("StartReadSound " + std::string(fileName) + " " + std::to_string(recordMode),
                    script_.startResult);
    }
    int StopReadSound() override {
        if (!script_.leftFile.empty()) {
            std::ofstream(fileName_, std::ios::binary) << script_.leftFile;
        }
        return note("StopReadSound", script_.stopResult);
    }

private:
    int note(const std::string& call, int result) {
        log_.push_back(call);
        return result;
    }

    Log& log_;
    DeviceScript script_;
    std::string fileName_;
};

}  // namespace brennic::test
