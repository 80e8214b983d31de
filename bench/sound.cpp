// Figures of the sound streams against the simulated box: how fast the recorder takes a stream
// that runs flat out (against a raw copy of the same stream through the driver layer), how soon
// the player answers a play request, and what four boxes recording and playing in real time
// cost in CPU time.
//
//   bench_sound [seconds of the four-box run, default 30]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Velk/Velk.h"
#include "Velk/platform/Driver.h"
#include "Velk/platform/File.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sound/WavFile.h"
#include "Velk/transport/DeviceSearch.h"
#include "Velk/transport/DeviceSlot.h"

#include "BenchSupport.h"
#include "ThreadCpu.h"

namespace {

using namespace velk::bench;
using velk::sim::SimBus;

// Turns byte counts into sound seconds, and sets the pace of the host-write stream: 512 / 8000 =
// 64 ms a block.
constexpr double kSoundBytesPerSecond = 8000.0;

// The same name gives the same path each time, so a caller can rebuild the path to remove the file
// instead of keeping it.
std::string scratch(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("velk-bench-" + name)).string();
}

// False once waitFor's default limit of 10 s has passed without a connection; the handle has been
// through InitialUSB_IO by then all the same.
bool openConnected(CHusb_IO& handle) {
    handle.InitialUSB_IO();
    return waitFor([&] { return handle.IfConnectUSB() == 0; });
}

// Sound seconds per wall second of the recorder, with the box streaming flat out.
struct RecorderRun {
    double multiple = 0;
    // Pairs the box itself counted as lost, plus pairs it made that are not in the recorded file.
    std::uint64_t lostPairs = 0;
};

// The handle must be device 0's, because the progress is read straight from slot 0. The speed
// comes from the growth of recordLength over a timed stretch in the middle of the recording, the
// losses from the box's counters over the whole of it.
RecorderRun recorderFlatOut(CHusb_IO& handle, int box, double seconds) {
    auto& bus = SimBus::instance();
    bus.setSoundFlatOut(box, true);
    // The box's counters run on from earlier streams, so both are read before the recording starts
    // and only their growth is used.
    const std::uint64_t madeBefore = bus.soundPairsMade(box);
    const std::uint64_t lostBefore = bus.soundPairsLost(box);
    const std::string file = scratch("recorder.wav");
    const auto& slot = *velk::transport::findSlot(0);
    handle.StartReadSound(file.c_str(), 1);
    // Timed from the first pair on, so that the start and stop commands do not count.
    waitFor([&] { return slot.sound.recordLength.load() > 0; });
    const std::int32_t from = slot.sound.recordLength.load();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::int32_t to = slot.sound.recordLength.load();
    const double wall = secondsSince(start);
    const int length = handle.StopReadSound();
    bus.setSoundFlatOut(box, false);
    std::filesystem::remove(file);

    RecorderRun run;
    // The file length includes 48 bytes ahead of the sound, and each pair adds 500 bytes: 5048
    // gives 10 pairs. A length of 48 or less counts as no pairs, which also keeps a negative value
    // out of the unsigned cast.
    const std::uint64_t recordedPairs =
        length > 48 ? static_cast<std::uint64_t>(length - 48) / 500 : 0;
    // 4,800,000 bytes in 3 s are 600 sound seconds, so 200 times real time.
    run.multiple = (to - from) / kSoundBytesPerSecond / wall;
    const std::uint64_t made = bus.soundPairsMade(box) - madeBefore;
    // The subtraction is guarded because it is unsigned: more recorded than made would wrap to a
    // huge loss.
    run.lostPairs =
        bus.soundPairsLost(box) - lostBefore + (made > recordedPairs ? made - recordedPairs : 0);
    return run;
}

// The same stream read raw through the driver layer and copied into a file as it comes.
double rawCopyFlatOut(CHusb_IO& handle, int box, double seconds) {
    // Reads the pipe on the calling thread, with none of the library's workers in the copy, as the
    // yardstick for recorderFlatOut. The handle serves to switch the recording on and off. Returns
    // 0 when no pipe path can be built, which the caller has to keep out of its division.
    auto& bus = SimBus::instance();
    std::string interfacePath;
    const auto probe = velk::transport::searchDevice(0, interfacePath);
    // Only the interface path is wanted from the search, so the handle it returns is closed at
    // once.
    velk::platform::driver().close(probe);
    char pipePath[velk::transport::kPathChars];
    if (!velk::transport::buildPipePath(interfacePath, "QXDrv2", pipePath)) {
        return 0;
    }
    const auto pipe = velk::platform::driver().open(pipePath);
    const std::string file = scratch("raw.bin");
    velk::platform::File out;
    out.open(file.c_str(), velk::platform::File::Mode::CreateShareRead);

    bus.setSoundFlatOut(box, true);
    handle.SetRecordStatus(true, 1);
    std::uint8_t buffer[512];
    std::uint64_t bytes = 0;
    const auto start = Clock::now();
    // A failed read or write ends the copy early without spoiling the rate, since wall then covers
    // just the time in which bytes were counted.
    while (secondsSince(start) < seconds) {
        std::uint32_t got = 0;
        if (!velk::platform::driver().read(pipe, buffer, sizeof buffer, &got) ||
            !out.write(buffer, got)) {
            break;
        }
        bytes += got;
    }
    const double wall = secondsSince(start);
    handle.SetRecordStatus(false, 0);
    bus.setSoundFlatOut(box, false);
    velk::platform::driver().close(pipe);
    out.close();
    std::filesystem::remove(file);
    // In sound seconds, as the recorder counts them: 500 of every 512 bytes.
    return static_cast<double>(bytes) * 500.0 / 512.0 / kSoundBytesPerSecond / wall;
}

void printPlayAnswers(CHusb_IO& handle, int box, double seconds) {
    auto& bus = SimBus::instance();
    // 4096 bytes more than the run needs, about half a second, so that the file does not run out
    // before StopPlaySound: 10 s gives 84,096 bytes.
    const std::size_t sound = static_cast<std::size_t>(seconds * kSoundBytesPerSecond) + 4096;
    const velk::sound::WavHeader header =
        velk::sound::makeWavHeader(static_cast<std::uint32_t>(sound));
    const std::string file = scratch("play.wav");
    {
        // The inner block ends the life of this File before StartPlaySound is given the path.
        velk::platform::File out;
        out.open(file.c_str(), velk::platform::File::Mode::CreateShareRead);
        out.write(header.data(), header.size());
        std::vector<std::uint8_t> silence(sound, 0xD5);
        out.write(silence.data(), silence.size());
    }
    // The box's list also holds the answers to earlier requests; their number is kept so that they
    // can be cut off the front afterwards.
    const std::size_t before = bus.playAnswerTimesUs(box).size();
    handle.StartPlaySound(file.c_str(), 0, 1, 0, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    handle.StopPlaySound();
    std::filesystem::remove(file);

    std::vector<std::uint32_t> us = bus.playAnswerTimesUs(box);
    us.erase(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(before));
    // The median, p99 and maximum below index into the list and need at least one entry.
    if (us.empty()) {
        std::printf("play request -> both packets written: no answers\n");
        return;
    }
    std::sort(us.begin(), us.end());
    // The percentiles are taken by position in the sorted list: of 156 answers the median is entry
    // 78 and p99 entry 154, counted from 0. Up to 100 answers, p99 is the same entry as the
    // maximum.
    std::printf(
        "play request -> both packets written: median %.2f ms, p99 %.2f ms, max %.2f ms "
        "(goal p99 <= 3 ms, n=%zu)\n",
        us[us.size() / 2] / 1000.0, us[us.size() * 99 / 100] / 1000.0, us.back() / 1000.0,
        us.size());
}

// A match at position 0 only, so a prefix test. It keeps the benchmark's main and feeder threads
// out of the library's share.
bool libraryThread(const std::string& name) {
    return name.rfind("QX", 0) == 0;
}

// The library's workers' share of one core, split into its own time and the simulated box's
// inside the driver calls, with each worker's own figures to show where the time goes.
void printLibraryShare(const std::map<std::string, ThreadUse>& threads,
                       const std::map<std::string, double>& inDriver, double wall) {
    double total = 0;
    double box = 0;
    std::string perWorker;
    for (const auto& [name, use] : threads) {
        if (!libraryThread(name)) {
            continue;
        }
        const double seconds = use.seconds;
        // Both maps are keyed by thread name, so workers of the same name on different devices are
        // already summed. A worker that made no driver call has no entry and counts as 0.
        const auto inside = inDriver.find(name);
        const double boxPart = inside != inDriver.end() ? inside->second : 0.0;
        total += seconds;
        box += boxPart;
        char line[128];
        // With 0.6 s used in a 30 s run, 0.3 s of it inside the driver, a worker shows 1 % of its
        // own and 1 % for the box.
        std::snprintf(line, sizeof line, "%s%s %.3f %% (box %.3f %%, %.0f wake-ups/s)",
                      perWorker.empty() ? "" : ", ", name.c_str(),
                      100.0 * (seconds - boxPart) / wall, 100.0 * boxPart / wall,
                      use.wakeups / wall);
        perWorker += line;
    }
    std::printf(
        "the library's workers, four boxes: %.3f %% of one core (goal <= 1 %%); with the simulated "
        "box inside their driver calls %.3f %%\n",
        100.0 * (total - box) / wall, 100.0 * total / wall);
    std::printf("  by worker, all four boxes: %s\n", perWorker.c_str());
}

// Four boxes recording into files and playing host-write blocks at the line's pace. A file
// playback would hold each recorder off, so the playing side is the host-write stream.
void fourBoxesRealTime(double seconds) {
    auto& bus = SimBus::instance();
    // Metered from here on, so that the simulated box's time on the library's threads is told
    // apart; the first device, which set the backend, is closed.
    static MeteredDriver metered(velk::platform::driver());
    // The wrapper is static because it stays installed after this function returns. It goes in
    // before the four devices are opened, so their driver calls are metered from the start.
    velk::platform::installDriverForTests(metered);
    std::vector<int> boxes;
    std::vector<std::unique_ptr<CHusb_IO>> handles;
    for (int device = 0; device < 4; ++device) {
        if (device > 0) {
            boxes.push_back(bus.plug(device));
        } else {
            // The caller has already plugged device 0's box, and its box number is taken to be 0.
            boxes.push_back(0);
        }
        handles.push_back(std::make_unique<CHusb_IO>(device));
        if (!openConnected(*handles.back())) {
            std::printf("device %d did not connect\n", device);
            return;
        }
    }
    std::vector<std::uint64_t> lostBefore;
    for (int b : boxes) {
        lostBefore.push_back(bus.soundPairsLost(b));
    }
    std::atomic<bool> feeding{true};
    std::vector<std::thread> feeders;
    for (int device = 0; device < 4; ++device) {
        handles[device]->StartReadSound(scratch("four" + std::to_string(device) + ".wav").c_str(),
                                        1);
        // Opened before the feeder starts, and closed only after the feeder is joined, so no block
        // is written outside that span.
        handles[device]->OpenWriteSoundToBuff();
        // The device number is captured by value because the loop goes on changing it; the handles
        // can be shared by reference, as the vector no longer grows.
        feeders.emplace_back([&, device] {
            std::vector<std::uint8_t> block(512, 0xD5);
            auto next = Clock::now();
            while (feeding.load()) {
                handles[device]->WriteSoundFromPCToBuffer(block.data(), 512);
                // Counted from the previous deadline, not from now, so a late wake-up is made up
                // on the next turn and the average stays at one block per 64 ms.
                next += std::chrono::milliseconds(64);
                std::this_thread::sleep_until(next);
            }
        });
    }
    // The readings are taken in the same order before and after the run, so that their spans
    // nearly match. The process figure also includes the main and feeder threads, which the
    // per-worker figures leave out.
    const double cpuBefore = cpuSeconds();
    const auto threadsBefore = useByThreadName();
    const auto inDriverBefore = metered.secondsByThreadName();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = cpuSeconds() - cpuBefore;
    const auto threads = changedSince(threadsBefore, useByThreadName());
    const auto inDriver = changedSince(inDriverBefore, metered.secondsByThreadName());
    const double wall = secondsSince(start);
    // Lowered only after the second readings: useByThreadName sees live threads only, and the load
    // has to last for the whole measured span.
    feeding = false;
    for (auto& f : feeders) {
        f.join();
    }
    std::uint64_t lost = 0;
    double recorded = 0;
    for (int device = 0; device < 4; ++device) {
        handles[device]->CloseWriteSoundToBuff();
        const int length = handles[device]->StopReadSound();
        // A length of 240,048 is 30 s of sound; the sum over the devices is divided by four when
        // printed.
        recorded += length > 48 ? (length - 48) / kSoundBytesPerSecond : 0;
        lost += bus.soundPairsLost(boxes[device]) - lostBefore[device];
        std::filesystem::remove(scratch("four" + std::to_string(device) + ".wav"));
    }
    std::printf(
        "four boxes recording and playing:  %.3f s CPU in %.1f s = %.2f %% of one core (goal <= "
        "2 %%); %.1f s of sound recorded per box; lost pairs %llu (goal 0)\n",
        cpu, wall, 100.0 * cpu / wall, recorded / 4, static_cast<unsigned long long>(lost));
    printLibraryShare(threads, inDriver, wall);
    for (auto& h : handles) {
        h->ExistUSB_IO();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double realTimeSeconds = argc > 1 ? std::atof(argv[1]) : 30;
    Velk_SelectDriver("sim");
    Velk_SetNoticeHandler([](const char* text, void*) { std::printf("notice: %s\n", text); },
                          nullptr);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    auto& bus = SimBus::instance();
    const int box = bus.plug(0);
    {
        // The handle lives in its own block so that device 0 is closed and released before
        // fourBoxesRealTime swaps the driver and opens it again.
        CHusb_IO handle(0);
        if (!openConnected(handle)) {
            std::printf("the box did not connect\n");
            return 1;
        }
        const RecorderRun recorder = recorderFlatOut(handle, box, 3);
        const double raw = rawCopyFlatOut(handle, box, 3);
        std::printf("recorder, box flat out:            %.0f x real time (goal >= 200)\n",
                    recorder.multiple);
        std::printf(
            "raw copy through the driver layer: %.0f x real time; recorder / raw = %.2f "
            "(goal >= 0.5)\n",
            raw, raw > 0 ? recorder.multiple / raw : 0.0);
        std::printf("lost pairs in the recorder run:    %llu (goal 0)\n",
                    static_cast<unsigned long long>(recorder.lostPairs));
        printPlayAnswers(handle, box, 10);
        handle.ExistUSB_IO();
    }
    // Goals are printed, not enforced: a missed one, or a device failing to connect in here, still
    // ends the program with 0.
    fourBoxesRealTime(realTimeSeconds);
    return 0;
}
