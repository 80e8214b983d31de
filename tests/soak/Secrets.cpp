// The device key never leaves the library: after the identity reads that use it, a lost
// connection, a failed stop and a failed echo, neither the notices, nor standard error, nor any
// file the library wrote holds the key, as text or as hexadecimal digits. The other parts run
// with the same key, so their notices and files are searched too.
#include "Secrets.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "Environment.h"
#include "Parts.h"
#include "Recordings.h"
#include "Velk/sim/SimBus.h"
#include "Velk/transport/DeviceSlot.h"
#include "WatchedDevice.h"

#if defined(_WIN32)
#include <io.h>
#define VELK_SOAK_DUP _dup
#define VELK_SOAK_DUP2 _dup2
#define VELK_SOAK_CLOSE _close
#else
#include <unistd.h>
#define VELK_SOAK_DUP dup
#define VELK_SOAK_DUP2 dup2
#define VELK_SOAK_CLOSE close
#endif

namespace velk::soak {
namespace {

const std::string kPart = "secrets";

std::string hexOf(const std::string& text, const char* digits) {
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The forms in which a key could leak: itself, and its bytes as hexadecimal digits.
std::vector<std::string> keyForms() {
    const std::string key = kSoakDeviceKey;
    return {key, hexOf(key, "0123456789abcdef"), hexOf(key, "0123456789ABCDEF")};
}

bool holdsKey(const std::string& text) {
    for (const std::string& form : keyForms()) {
        if (text.find(form) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Standard error goes to a file for the duration, so that what the library writes there is
// searched too.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        std::fflush(stderr);
        saved_ = VELK_SOAK_DUP(2);
        if (std::freopen(path.c_str(), "wb", stderr) == nullptr) {
            saved_ = -1;
        }
    }
    ~StderrToFile() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            VELK_SOAK_DUP2(saved_, 2);
            VELK_SOAK_CLOSE(saved_);
        }
    }
    bool ok() const { return saved_ >= 0; }

private:
    int saved_ = -1;
};

// What makes the library write: identity reads deciphered with the key, a lost connection
// (a notice), a failed stop (a notice), an echo left unanswered (a notice), a recording.
void exercise(SoakRun& run, int box) {
    sim::SimBus& bus = sim::SimBus::instance();
    WatchedDevice device(0);
    device.InitialUSB_IO();
    if (!waitFor([&] { return device.IfConnectUSB() == 0; }, 2000)) {
        run.fail(kPart, "the box did not connect");
        return;
    }
    unsigned char out[32] = {};
    run.expect(device.ReadModuleNmb(out) == 1, kPart, "ReadModuleNmb failed");
    run.expect(device.ReadManuSerial(out) == 1, kPart, "ReadManuSerial failed");
    run.expect(device.ReadAdaptChar(out) == 1, kPart, "ReadAdaptChar failed");
    const unsigned char callerKey[16] = {'c', 'a', 'l', 'l', 'e', 'r', 'k', 'e',
                                         'y', '0', '1', '2', '3', '4', '5', '6'};
    device.SetKey(callerKey);
    run.expect(device.ReadModuleNmb(out) == 1, kPart, "ReadModuleNmb with a caller key failed");

    const std::string file = run.path("secrets.wav");
    const transport::DeviceSlot& slot = *transport::findSlot(0);
    device.StartReadSound(file, 1);
    waitFor([&] { return slot.sound.recordLength.load() >= 1000; }, 2000);
    device.StopReadSound();

    // An echo that never comes back.
    bus.setWithholdAnswers(box, true);
    unsigned char echo[64] = {};
    device.Test_End0_WR(0xE5, echo);
    bus.setWithholdAnswers(box, false);

    // A lost connection during a recording, and the stop that fails after it.
    device.StartReadSound(file, 1);
    waitFor([&] { return slot.sound.recordLength.load() >= 500; }, 2000);
    bus.unplug(box);
    waitFor([&] { return device.IfConnectUSB() == 1; }, 5000);
    // The watcher's notice comes within its 500 ms.
    sleepClock(1200);
    bus.replug(box);
    waitFor([&] { return device.IfConnectUSB() == 0; }, 3000);
    device.StopReadSound();
    device.ExistUSB_IO();
}

}  // namespace

void useSoakDeviceKey() {
    test::setEnvironment("QX_DEVICE_KEY", kSoakDeviceKey);
}

void secrets(SoakRun& run) {
    const std::vector<int> boxes = plugPatternBoxes(1);
    const std::string errors = run.path("stderr.txt");
#if defined(_WIN32)
    std::printf(
        "  standard error not searched: on Windows the library shows its notices in "
        "message boxes, never on standard error\n");
    const bool noticesOnStderr = false;
#else
    // Without the handler the library shows its notices on standard error.
    const bool noticesOnStderr = true;
    run.captureNotices(false);
    {
        StderrToFile redirect(errors);
        run.expect(redirect.ok(), kPart, "standard error could not be redirected");
        exercise(run, boxes[0]);
        waitForQuiet(run, kPart, boxes);
    }
    run.captureNotices(true);
#endif
    exercise(run, boxes[0]);
    waitForQuiet(run, kPart, boxes);

    const std::string written = [&] {
        const Bytes b = readFile(errors);
        return std::string(b.begin(), b.end());
    }();
    run.expect(!noticesOnStderr || written.find("In StopReadSound Error!") != std::string::npos,
               kPart, "the notices did not reach standard error, so it proves nothing");
    const auto notices = run.allNotices();
    run.expect(!notices.empty(), kPart, "no notice was shown, so they prove nothing");
    int searched = 0;
    for (const std::string& notice : notices) {
        run.expect(!holdsKey(notice), kPart, "a notice holds the device key");
        ++searched;
    }
    int files = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(run.options().folder, error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const Bytes b = readFile(entry.path().string());
        run.expect(!holdsKey(std::string(b.begin(), b.end())), kPart,
                   entry.path().filename().string() + " holds the device key");
        ++files;
    }
    run.figure("secrets: the device key is in none of " + std::to_string(searched) + " notices, " +
               std::to_string(written.size()) + " bytes of standard error and " +
               std::to_string(files) + " files");
}

}  // namespace velk::soak
