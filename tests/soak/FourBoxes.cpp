// Four boxes at once, each recording its line for the whole run, playing the application's
// sound through the host-write stream (which, unlike a file playback, does not hold the
// recorder off), taking commands and incoming calls. Each box's line and played sound carry
// the box's own pattern and each caller its box's own number, so that a pair lost or taken
// twice, or a byte or a number of another box, shows.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "Parts.h"
#include "Recordings.h"
#include "Velk/platform/Clock.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimLineScript.h"
#include "WatchedDevice.h"

namespace velk::soak {
namespace {

const std::string kPart = "four-boxes";
// Also the divisor for the average recording time in the closing figure.
constexpr int kDevices = 4;
// Tied to kBlockMs, since 512 bytes at 8000 a second last 64 ms, and to the literal 512 that
// feeder() takes as success. Change them together.
constexpr std::uint32_t kBlock = 512;
// The line's pace: 8000 bytes a second, a block every 64 ms.
constexpr std::uint64_t kBlockMs = 64;

using platform::Clock;
using Form = sim::SimBus::CallerIdForm;

// The application and feeder threads of a box count here at the same time, hence the atomics.
// soundBytes can be plain because finish() sets it after both threads have been joined.
struct BoxTally {
    std::atomic<std::uint64_t> callsPlayed{0}, callsEnded{0}, callsRead{0};
    std::atomic<std::uint64_t> commands{0}, commandsRefused{0};
    std::atomic<std::uint64_t> blocksWritten{0}, blocksRefused{0};
    std::uint64_t soundBytes = 0;
};

// One box's share of the run. The order is open(), startRecording(), then application() and
// feeder() on two threads that share handle_, and finish() only after both have been joined.
class BoxRun {
public:
    BoxRun(SoakRun& run, int device, int box, std::chrono::steady_clock::time_point deadline)
        : run_(run), device_(device), box_(box), deadline_(deadline), handle_(device) {}

    // Connecting goes on after InitialUSB_IO returns, so the state is polled until IfConnectUSB
    // gives 0; false means it did not within the limit.
    bool open() {
        handle_.InitialUSB_IO();
        return waitFor([&] { return handle_.IfConnectUSB() == 0; }, 3000);
    }

    std::string file() const { return run_.path("four-" + std::to_string(device_) + ".wav"); }

    // Commands and calls on this box while it records, until the deadline.
    void application() {
        std::mt19937_64 random = run_.random(kPart, device_);
        // A call bit left from before must not count for the first scripted call.
        handle_.ClearCallBit();
        std::optional<sim::SimBus::ScriptedCall> call;
        std::uint64_t nextCallMs = Clock::nowMs() + pick(random, 500, 3000);
        // The deadline is on steady_clock, while pauses and call times are on the platform Clock.
        // Values of the two must not be compared with each other.
        while (std::chrono::steady_clock::now() < deadline_) {
            sleepClock(pick(random, 100, 400));
            command(random);
            // One call at a time: the next is not played until the current one has been read and
            // reset, so readCall() knows which number to expect.
            if (!call && Clock::nowMs() >= nextCallMs) {
                const Form form = static_cast<Form>(pick(random, 0, 2));
                call = sim::SimBus::instance().playCall(box_, numberOf(tally.callsPlayed), form);
                run_.expect(call.has_value(), kPart, tag() + "the box did not play the call");
                tally.callsPlayed += call ? 1 : 0;
            }
            // The extra 300 ms leave the device time to finish with the call before it is read. A
            // call that has not got this far at the deadline stays in callsPlayed but not in
            // callsEnded.
            if (call && Clock::nowMs() > call->endMs() + 300) {
                readCall(*call);
                call.reset();
                nextCallMs = Clock::nowMs() + pick(random, 500, 3000);
            }
        }
    }

    // The host-write stream at the line's pace, until the deadline.
    void feeder() {
        if (handle_.OpenWriteSoundToBuff() != 1) {
            run_.fail(kPart, tag() + "OpenWriteSoundToBuff failed");
            return;
        }
        // The schedule moves on by 64 ms a block whatever a write takes, so delays do not add up.
        // If next is 1000 and the write returns at 1200, next becomes 1064 and there is no sleep;
        // with instant writes after that, 1128 and 1192 do not sleep either, and 1256 sleeps 56
        // ms.
        std::uint64_t next = Clock::nowMs();
        while (std::chrono::steady_clock::now() < deadline_) {
            // written_ is the position in the pattern, so each block continues where the one
            // before ended.
            const Bytes block = playedPattern(device_, written_, kBlock);
            const int result = handle_.WriteSoundFromPCToBuffer(block.data(), kBlock);
            if (result == 512) {
                written_ += kBlock;
                ++tally.blocksWritten;
            } else if (result == -3) {
                // Not taken within about 200 ms; see finish() for what can be checked then.
                written_ += kBlock;
                // The position has moved past this block all the same, so later blocks keep their
                // place in the pattern. The count also makes finish() use its weaker check.
                ++tally.blocksRefused;
            } else {
                ++tally.blocksRefused;
                run_.fail(kPart, tag() + "a host write gave " + std::to_string(result));
                return;
            }
            next += kBlockMs;
            const std::uint64_t now = Clock::nowMs();
            if (next > now) {
                sleepClock(next - now);
            }
        }
    }

    void startRecording() {
        // Removed before the start so that finish() cannot inspect a file left by an earlier run.
        std::filesystem::remove(file());
        run_.expect(handle_.StartReadSound(file(), 1) == 1, kPart, tag() + "StartReadSound");
    }

    // Ends both streams and checks what the box received and what the recording holds.
    void finish() {
        // The stream is closed before the box's received bytes are fetched and compared with
        // written_.
        run_.expect(handle_.CloseWriteSoundToBuff() == 1, kPart, tag() + "CloseWriteSoundToBuff");
        const int length = handle_.StopReadSound();
        const Recording r = inspectRecording(file(), device_, true);
        run_.expect(length > 48 && r.final && r.problem.empty() &&
                        r.size == static_cast<std::size_t>(length),
                    kPart,
                    tag() + "StopReadSound gave " + std::to_string(length) + " for a file of " +
                        std::to_string(r.size) + " bytes " + r.problem);
        // The sizes are unsigned, so a file no longer than its header must give 0 instead of a
        // wrapped difference.
        tally.soundBytes = r.size > kHeaderBytes ? r.size - kHeaderBytes : 0;

        const Bytes played = sim::SimBus::instance().playedSound(box_);
        if (tally.blocksRefused > 0) {
            // A -3 does not say whether the block was left handed over (and is played later)
            // or never taken in because the one before was still waiting: then only the
            // bytes' owner can be checked.
            const PatternCheck own =
                checkOwn(Stream::Played, device_, played.data(), played.size());
            // Refused blocks are included in written_, which makes it an upper limit. After 100
            // blocks of which 2 were refused it is 51200: 50176 bytes received pass, being 98
            // blocks and a multiple of 256, while anything above 51200 fails.
            run_.expect(own.ok && played.size() <= written_ && played.size() % 256 == 0, kPart,
                        tag() + "the box received " + std::to_string(played.size()) + " of " +
                            std::to_string(written_) + " bytes written " + own.problem);
            run_.expect(handle_.ExistUSB_IO() == 1, kPart, tag() + "ExistUSB_IO");
            return;
        }
        const PatternCheck check =
            checkUnbroken(Stream::Played, device_, played.data(), played.size());
        // With no block refused the match must be exact: the pattern starts at position 0, has no
        // break and is as long as what was written.
        run_.expect(check.ok && check.firstPosition == 0 && played.size() == written_, kPart,
                    tag() + "the box received " + std::to_string(played.size()) + " of " +
                        std::to_string(written_) + " bytes written " + check.problem);
        run_.expect(handle_.ExistUSB_IO() == 1, kPart, tag() + "ExistUSB_IO");
    }

    BoxTally tally;

private:
    // Both ends are included, so pick(random, 0, 3) can give four values.
    static std::uint32_t pick(std::mt19937_64& random, int low, int high) {
        return static_cast<std::uint32_t>(std::uniform_int_distribution<int>(low, high)(random));
    }

    std::string tag() const { return "device " + std::to_string(device_) + ": "; }

    // The box and the call in the number: 7, the device, six digits of the call's count.
    std::string numberOf(std::uint64_t call) const {
        // Device 2 and call 17 give 72000017. The remainder keeps the count to six digits, so
        // numbers repeat after a million calls. A call the box did not play leaves callsPlayed
        // unchanged, and its number is used again.
        char number[16];
        std::snprintf(number, sizeof number, "7%d%06llu", device_,
                      static_cast<unsigned long long>(call % 1000000));
        return number;
    }

    // Sends one of four commands at random and brings the outcome to a common form in which 1 is
    // success.
    void command(std::mt19937_64& random) {
        int result = 0;
        switch (pick(random, 0, 3)) {
            case 0: {
                unsigned char type[2] = {};
                result = handle_.ReadQX_Type(type);
                break;
            }
            case 1:
                result = handle_.SetAmp(static_cast<int>(pick(random, 0, 15)));
                break;
            case 2:
                result = handle_.ReaddiFlagsValue() >= 0 ? 1 : handle_.ReaddiFlagsValue();
                break;
            default:
                result = handle_.SetNextCallDelay(100);
                break;
        }
        ++tally.commands;
        if (result != 1) {
            ++tally.commandsRefused;
            // A -3 is tolerated and only counted, to appear as timed out in the closing figure.
            // Other results fail the part, with the device's state in the message.
            run_.expect(result == -3, kPart,
                        tag() + "a command gave " + std::to_string(result) + " " +
                            describeDevice(device_, box_));
        }
    }

    void readCall(const sim::SimBus::ScriptedCall& call) {
        const int callBit = handle_.CheckCallStatus();
        // Zeroed so that the failure message prints an empty number if the read stores nothing.
        char number[64] = {};
        const int read = handle_.Read_Call_Nmb(number);
        // The call bit, the read result and the number must all be right; a correct number without
        // the call bit still fails.
        const bool right = callBit == 1 && read == 1 && call.number == number;
        run_.expect(right, kPart,
                    tag() + "call " + call.number + " read as '" + number + "' (result " +
                        std::to_string(read) + ", call bit " + std::to_string(callBit) + ")");
        ++tally.callsEnded;
        tally.callsRead += right ? 1 : 0;
    }

    SoakRun& run_;
    const int device_;
    const int box_;
    const std::chrono::steady_clock::time_point deadline_;
    WatchedDevice handle_;
    // Plain because only feeder() changes it while the threads run; finish() reads it after the
    // join.
    std::uint64_t written_ = 0;
};

}  // namespace

// Runs the boxes side by side up to one common deadline, then finishes them in turn on this thread
// and adds up their tallies.
void fourBoxes(SoakRun& run) {
#if defined(_WIN32)
    if (run.options().shortForm) {
        std::printf(
            "  skipped under Windows in the short form: under wine on two shared cores the "
            "four players and recorders do not keep the line's pace, so the boxes drop "
            "pairs and blocks that a real Windows machine takes in time\n");
        return;
    }
#endif
    const std::vector<int> boxes = plugPatternBoxes(kDevices);
    const auto start = std::chrono::steady_clock::now();
    // The minutes may be a fraction: 0.5 gives 30000 ms. Time spent connecting counts too, as the
    // start is taken before the boxes are opened.
    const auto deadline = start + std::chrono::milliseconds(static_cast<std::int64_t>(
                                      run.options().fourBoxMinutes * 60000.0));
    std::vector<std::unique_ptr<BoxRun>> runs;
    for (int device = 0; device < kDevices; ++device) {
        // Held by pointer because the atomics and the const members keep a BoxRun from being moved
        // when the vector grows.
        runs.push_back(std::make_unique<BoxRun>(run, device, boxes[device], deadline));
        if (!runs.back()->open()) {
            run.fail(kPart, "device " + std::to_string(device) + " did not connect");
        }
    }
    std::vector<std::thread> threads;
    for (auto& box : runs) {
        // The recording is started before this box's threads, so its commands, calls and played
        // sound all fall within it.
        box->startRecording();
        // The lambdas refer to the pointer inside runs, so runs must not grow or be cleared until
        // the threads have been joined.
        threads.emplace_back([&box] { box->application(); });
        threads.emplace_back([&box] { box->feeder(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Taken before finish(), so closing and inspecting the recordings do not count as running
    // time.
    const double seconds = secondsSince(start);

    std::uint64_t lost = 0, calls = 0, callsEnded = 0, callsRead = 0, commands = 0, refused = 0,
                  blocks = 0, late = 0;
    double recorded = 0;
    for (int device = 0; device < kDevices; ++device) {
        BoxRun& box = *runs[static_cast<std::size_t>(device)];
        box.finish();
        lost += sim::SimBus::instance().soundPairsLost(boxes[static_cast<std::size_t>(device)]);
        calls += box.tally.callsPlayed;
        callsEnded += box.tally.callsEnded;
        callsRead += box.tally.callsRead;
        commands += box.tally.commands;
        refused += box.tally.commandsRefused;
        blocks += box.tally.blocksWritten;
        late += box.tally.blocksRefused;
        // At 8000 bytes a second, 480000 bytes of sound make 60 seconds.
        recorded += static_cast<double>(box.tally.soundBytes) / 8000.0;
    }
    // Destroys the device handles first; waitForQuiet expects no workers and no open box handles.
    runs.clear();
    waitForQuiet(run, kPart, boxes);
    run.expect(lost == 0, kPart, std::to_string(lost) + " sound pairs lost by the boxes");
    char line[400];
    std::snprintf(
        line, sizeof line,
        "four boxes: %.1f min; %.0f s of sound recorded per box, unbroken, %llu pairs "
        "lost; %llu blocks played, %llu more taken late; %llu calls, %llu of the %llu ended read "
        "with their own number; %llu commands, %llu timed out",
        seconds / 60, recorded / kDevices, static_cast<unsigned long long>(lost),
        static_cast<unsigned long long>(blocks), static_cast<unsigned long long>(late),
        static_cast<unsigned long long>(calls), static_cast<unsigned long long>(callsRead),
        static_cast<unsigned long long>(callsEnded), static_cast<unsigned long long>(commands),
        static_cast<unsigned long long>(refused));
    run.figure(line);
    run.takeNotices();
}

}  // namespace velk::soak
