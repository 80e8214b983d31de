// Recordings whose file cannot be made or cannot grow: a path in a folder that does not exist,
// a path that is a folder, and a disk that fills up in the middle of a recording (a child
// process under a file size limit, since a real full disk cannot be had on demand). Each job
// must end by itself and leave the file released; the one that filled the disk keeps every
// whole pair that reached it, with the final sizes, and the stop must say it failed; the next
// job then runs cleanly.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Parts.h"
#include "ProcessCounts.h"
#include "Recordings.h"
#include "Velk/sim/SimBus.h"
#include "Velk/transport/DeviceSlot.h"
#include "WatchedDevice.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#endif

namespace velk::soak {
namespace {

const std::string kPart = "disk";
// The child's limit: the header, ten whole pairs and part of the eleventh.
constexpr std::int64_t kDiskLimit = kHeaderBytes + 10 * kPairSound + 200;
// What the full disk keeps: the header and the ten whole pairs.
constexpr std::int64_t kDiskKept = kHeaderBytes + 10 * kPairSound;
// ReadRecLength when no file was kept (-3).
constexpr std::uint32_t kNoneKept = 4294967293u;

// A recording whose file fails: the job ends by itself, the stop says -3, and ReadRecLength
// then gives kept: the size of the file kept finished (as before the stop), or -3
// (4294967293) when none was.
void failedRecording(SoakRun& run, WatchedDevice& device, const std::string& file,
                     const std::string& tag, std::uint32_t kept) {
    const transport::DeviceSlot& slot = *transport::findSlot(device.device());
    if (device.StartReadSound(file, 1) != 1) {
        run.fail(kPart, tag + "StartReadSound failed");
        return;
    }
    if (!waitFor([&] { return slot.recorder.startFlag.load() == 0; }, 10000)) {
        run.fail(kPart, tag + "the failed job did not end by itself " +
                            describeDevice(device.device(), 0));
    }
    const std::uint32_t counted = device.ReadRecLength();
    run.takeNotices();
    const int stopped = device.StopReadSound();
    run.expect(stopped == -3, kPart, tag + "StopReadSound gave " + std::to_string(stopped));
    const std::uint32_t after = device.ReadRecLength();
    run.expect(after == kept && (kept == kNoneKept || counted == kept), kPart,
               tag + "ReadRecLength gave " + std::to_string(counted) +
                   " before the failed stop and " + std::to_string(after) + " after it, not " +
                   std::to_string(kept));
    const auto notices = run.takeNotices();
    run.expect(notices.size() == 1 && notices[0] == "In StopReadSound Error!", kPart,
               tag + "the failed stop showed " + std::to_string(notices.size()) + " notices");
}

bool openDevice(SoakRun& run, WatchedDevice& device) {
    device.InitialUSB_IO();
    if (!waitFor([&] { return device.IfConnectUSB() == 0; }, 2000)) {
        run.fail(kPart, "the box did not connect");
        return false;
    }
    return true;
}

void unwritablePaths(SoakRun& run) {
    WatchedDevice device(0);
    if (!openDevice(run, device)) {
        return;
    }
    const std::string missingFolder = run.path("no-such-folder/recording.wav");
    failedRecording(run, device, missingFolder, "a file in a missing folder: ", kNoneKept);
    run.expect(!std::filesystem::exists(missingFolder), kPart,
               "a file in a missing folder was made");
    checkCleanRecording(run, kPart, device, run.path("disk-clean.wav"), "after a missing folder: ");

    const std::string folder = run.path("a-folder.wav");
    std::filesystem::create_directories(folder);
    failedRecording(run, device, folder, "a path that is a folder: ", kNoneKept);
    run.expect(std::filesystem::is_directory(folder), kPart, "the folder was replaced");
    checkCleanRecording(run, kPart, device, run.path("disk-clean.wav"), "after a folder: ");
    run.expect(device.ExistUSB_IO() == 1, kPart, "ExistUSB_IO");
}

}  // namespace

void fullDisk(SoakRun& run) {
    const std::vector<int> boxes = plugPatternBoxes(1);
    unwritablePaths(run);
    waitForQuiet(run, kPart, boxes);
#if defined(_WIN32)
    std::printf(
        "  full disk skipped: Windows has no per-process file size limit to fill a disk "
        "with; the missing folder and the folder path ran\n");
    run.figure(
        "full disk and unwritable paths: unwritable paths ended as failed (full disk not "
        "run on Windows)");
#else
    const std::string file = run.path("disk-full.wav");
    std::filesystem::remove(file);
    const std::string command = "\"" + std::string(run.options().programPath) + "\" --folder \"" +
                                run.options().folder + "\" --speed " +
                                std::to_string(run.options().speed) + " --disk-child " +
                                std::to_string(kDiskLimit) + " \"" + file + "\"";
    std::fflush(stdout);
    const int status = std::system(command.c_str());
    const bool childPassed = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.expect(childPassed, kPart,
               "the recording onto a full disk failed its checks (child status " +
                   std::to_string(status) + ")");
    const Recording r = inspectRecording(file, 0, true);
    run.expect(r.final && r.problem.empty() && r.size == static_cast<std::size_t>(kDiskKept), kPart,
               "the recording onto a full disk holds " + std::to_string(r.size) + " of the " +
                   std::to_string(kDiskKept) + " bytes of its whole pairs" +
                   (r.final ? " " : ", without its final sizes ") + r.problem);
    run.figure(
        "full disk and unwritable paths: 3 recordings ended as failed (-3), the full "
        "disk's file kept its " +
        std::to_string(r.size) + " bytes of whole pairs as a finished recording");
#endif
    run.takeNotices();
}

int fullDiskChild(SoakRun& run) {
#if defined(_WIN32)
    (void)run;
    return 2;
#else
    // Writes past the limit fail with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(run.options().diskLimit),
                       static_cast<rlim_t>(run.options().diskLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::printf("velk_soak --disk-child: setrlimit failed\n");
        return 2;
    }
    const std::vector<int> boxes = plugPatternBoxes(1);
    {
        WatchedDevice device(0);
        if (!openDevice(run, device)) {
            return 1;
        }
        const std::string& file = run.options().diskFile;
        // Every pair that fits whole is kept, and the part of the next one the disk took is
        // cut off.
        const std::int64_t pairsFitting =
            (run.options().diskLimit - static_cast<std::int64_t>(kHeaderBytes)) /
            static_cast<std::int64_t>(kPairSound);
        const auto kept = static_cast<std::uint32_t>(kHeaderBytes + pairsFitting * kPairSound);
        failedRecording(run, device, file, "a full disk: ", kept);
        run.expect(!heldOpen(file), kPart, "the file on the full disk is still held open");
        run.expect(device.ExistUSB_IO() == 1, kPart, "ExistUSB_IO");
    }
    waitForQuiet(run, kPart, boxes);
    return run.failures() == 0 ? 0 : 1;
#endif
}

}  // namespace velk::soak
