// Four boxes under random faults for minutes: failed reads and writes on every pipe, refused
// probes, interfaces that cannot be opened, delayed and withheld answers, writes the box does
// not take, handles the driver fails, a sound stream that breaks, goes quiet or slips, stray
// status packets, unplugs at random moments; meanwhile each device's application does what
// applications do, at random. Every result must be one its call documents (a length only for
// a file that holds it), no call may outlive its bound, and once the faults stop every device
// must come back and record cleanly. The faults come from the run's seed: the same seed gives
// the same faults in the same order.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Parts.h"
#include "Recordings.h"
#include "Velk/platform/Clock.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimLineScript.h"
#include "Velk/transport/DeviceSlot.h"
#include "WatchedDevice.h"

namespace velk::soak {
namespace {

const std::string kPart = "faults";
constexpr int kDevices = 4;
constexpr unsigned int kFailedLength = 4294967293u;  // -3 as ReadRecLength gives it

using platform::Clock;
using sim::Pipe;
using sim::SimBus;
using SteadyTime = std::chrono::steady_clock::time_point;

// Both ends are included, and low must not exceed high. How the engine's output is mapped to the
// range is left to the standard library, so a seed repeats its choices only with the same library.
int pick(std::mt19937_64& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The faults, by name, with how often each is chosen.
enum class Fault {
    StatusReadFails,
    SoundReadFails,
    CommandWriteFails,
    SoundWriteFails,
    Unplug,
    Replug,
    ProbeRefused,
    NotOpenable,
    AnswersDelayed,
    AnswersWithheld,
    CommandWritesHeld,
    HandleFails,
    SoundQuiet,
    SignatureBroken,
    StreamShifted,
    StrayPacket,
};
// The weight is relative to the sum over the table, now 30: a kind of weight 3 is chosen in one
// draw of ten, a kind of weight 1 in one of thirty.
struct FaultKind {
    Fault fault;
    const char* name;
    int weight;
};
constexpr FaultKind kFaults[] = {
    {Fault::StatusReadFails, "status read fails", 3},
    {Fault::SoundReadFails, "sound read fails", 3},
    {Fault::CommandWriteFails, "command write fails", 3},
    {Fault::SoundWriteFails, "sound write fails", 3},
    {Fault::Unplug, "unplugged for a while", 3},
    {Fault::Replug, "replugged", 1},
    {Fault::ProbeRefused, "probe refused", 1},
    {Fault::NotOpenable, "interface not openable", 1},
    {Fault::AnswersDelayed, "answers delayed", 2},
    {Fault::AnswersWithheld, "answers withheld", 1},
    {Fault::CommandWritesHeld, "command writes held", 1},
    {Fault::HandleFails, "a handle fails", 2},
    {Fault::SoundQuiet, "sound stream quiet", 1},
    {Fault::SignatureBroken, "signature broken", 2},
    {Fault::StreamShifted, "stream shifted", 1},
    {Fault::StrayPacket, "stray status packet", 2},
};

// Picks and makes the faults; a fault that lasts is lifted when it is due, and every fault is
// lifted at the end.
class FaultMaker {
public:
    // Draws from a random stream of its own, apart from those of the applications, so that how
    // many operations they get through does not shift the choice of faults.
    FaultMaker(SoakRun& run, std::vector<int> boxes)
        : random_(run.random(kPart + "-faults")), boxes_(std::move(boxes)) {}

    // Runs on its own thread until the deadline. Each round lifts what is due before it makes a
    // fault, so a kind that has just run out on a box can be chosen there again at once.
    void run(SteadyTime deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            sleepClock(static_cast<std::uint64_t>(pick(random_, 20, 600)));
            liftDue(false);
            make();
        }
        // From here on nothing may disturb the boxes, since the recovery is judged as if on
        // healthy ones. Lasting faults are lifted whether due or not, and a failure armed for a
        // read or write that has not come yet is cancelled, or it would strike during the
        // recovery.
        liftDue(true);
        for (int box : boxes_) {
            bus().cancelPendingFailures(box);
            if (!bus().isPlugged(box)) {
                bus().replug(box);
            }
        }
    }

    // made and total take no lock: they are for use after the thread in run has been joined.
    std::map<std::string, int> made() const { return made_; }
    int total() const {
        int n = 0;
        for (const auto& [name, count] : made_) {
            n += count;
        }
        return n;
    }

private:
    // A fault waiting to be undone. untilMs is a time of the library's clock, unlike the deadline
    // of run, which is on the steady clock. lift runs long after make has returned, so it must
    // hold the box by value.
    struct Lasting {
        std::uint64_t untilMs;
        std::function<void()> lift;
    };

    static SimBus& bus() { return SimBus::instance(); }

    // Makes one fault on one box, or none if the same lasting kind is still active there. The kind
    // is found by walking the weights: with 16 drawn, the five kinds of weight 3 leave 1,
    // replugged takes it to 0, and probe refused is chosen. The draw stays below the total, so the
    // walk cannot leave the table.
    void make() {
        int total = 0;
        for (const FaultKind& k : kFaults) {
            total += k.weight;
        }
        int chosen = pick(random_, 0, total - 1);
        const FaultKind* kind = kFaults;
        while (chosen >= kind->weight) {
            chosen -= kind->weight;
            ++kind;
        }
        // Needs one box for each of the kDevices devices; a shorter list would be indexed past its
        // end.
        const int box = boxes_[static_cast<std::size_t>(pick(random_, 0, kDevices - 1))];
        const std::uint64_t forMs = static_cast<std::uint64_t>(pick(random_, 0, 2000));
        // Only kinds that go through last are ever found in active_. Those that strike once leave
        // no entry and may be made again on the same box straight away.
        const std::string key = std::string(kind->name) + std::to_string(box);
        if (active_.count(key) != 0) {
            return;  // one of a kind per box at a time
        }
        ++made_[kind->name];
        switch (kind->fault) {
            case Fault::StatusReadFails:
                bus().failNextRead(box, Pipe::Status);
                break;
            case Fault::SoundReadFails:
                bus().failNextRead(box, Pipe::SoundIn);
                break;
            case Fault::CommandWriteFails:
                bus().failNextWrite(box, Pipe::Command);
                break;
            case Fault::SoundWriteFails:
                bus().failNextWrite(box, Pipe::SoundOut);
                break;
            case Fault::Unplug:
                bus().unplug(box);
                // Until this lift, the other kinds may still be chosen for the box, so faults
                // overlap.
                last(key, forMs, [box] { bus().replug(box); });
                break;
            case Fault::Replug:
                // A box that is unplugged stays so until its own lift is due; replugging it here
                // would cut that fault short.
                if (bus().isPlugged(box)) {
                    bus().replug(box);
                }
                break;
            case Fault::ProbeRefused:
                bus().setProbeFails(box, true);
                bus().failNextRead(box, Pipe::Status);
                last(key, forMs, [box] { bus().setProbeFails(box, false); });
                break;
            case Fault::NotOpenable:
                bus().setOpenable(box, false);
                bus().failNextRead(box, Pipe::Status);
                last(key, forMs, [box] { bus().setOpenable(box, true); });
                break;
            case Fault::AnswersDelayed:
                bus().setAnswerDelay(box, static_cast<std::uint32_t>(pick(random_, 0, 4000)));
                // The answer faults last longer than the others, to meet commands that are already
                // waiting: up to 4 * 2000 = 8000 ms here and 6 * 2000 = 12,000 ms for withheld
                // answers. The latter outlasts the 101 polls of 100 ms, 10,100 ms, that a command
                // of limit 100 spends on its answer.
                last(key, forMs * 4, [box] { bus().setAnswerDelay(box, 0); });
                break;
            case Fault::AnswersWithheld:
                bus().setWithholdAnswers(box, true);
                last(key, forMs * 6, [box] { bus().setWithholdAnswers(box, false); });
                break;
            case Fault::CommandWritesHeld:
                bus().holdWrites(box, Pipe::Command, true);
                last(key, forMs, [box] { bus().holdWrites(box, Pipe::Command, false); });
                break;
            case Fault::HandleFails: {
                // The draw of 0 to 3 is cast straight to Pipe, so it relies on the four pipes
                // having these values. The list is empty when nothing holds that pipe open, and
                // then there is nothing to fail.
                const auto handles = bus().pipeHandles(box, static_cast<Pipe>(pick(random_, 0, 3)));
                if (!handles.empty()) {
                    bus().failHandle(box, handles.back());
                }
                break;
            }
            case Fault::SoundQuiet:
                bus().setSoundPaused(box, true);
                last(key, forMs, [box] { bus().setSoundPaused(box, false); });
                break;
            case Fault::SignatureBroken:
                bus().breakSoundSignature(box, pick(random_, 0, 10));
                break;
            case Fault::StreamShifted:
                // The draw starts at 1 because a shift by 0 would be no fault.
                bus().shiftSoundStream(box, static_cast<std::uint32_t>(pick(random_, 1, 255)));
                break;
            case Fault::StrayPacket:
                bus().inject(box, strayPacket());
                break;
        }
    }

    // Any status packet but the caller's number and its stamp, whose values the applications
    // check against the calls they played.
    sim::Packet strayPacket() {
        static constexpr std::uint8_t kKinds[] = {
            1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 18, 21, 23, 24, 25, 33, 34, 0xD0, 0xD1, 0xF8, 0xFB};
        sim::Packet packet{};
        // All bytes are random at first, then the first is replaced by a kind from the list, so
        // the library meets known kinds with arbitrary contents.
        for (auto& b : packet) {
            b = static_cast<std::uint8_t>(pick(random_, 0, 255));
        }
        packet[0] = kKinds[pick(random_, 0, static_cast<int>(std::size(kKinds)) - 1)];
        return packet;
    }

    // The entry cannot overwrite an earlier one and lose its lift, because make has already
    // returned if the key is active.
    void last(const std::string& key, std::uint64_t forMs, std::function<void()> lift) {
        active_[key] = Lasting{Clock::nowMs() + forMs, std::move(lift)};
    }

    void liftDue(bool all) {
        const std::uint64_t now = Clock::nowMs();
        for (auto it = active_.begin(); it != active_.end();) {
            if (all || it->second.untilMs <= now) {
                // The lift is called before the erase, since the entry owns the function. erase
                // hands back the next entry, so the loop advances in just one of the two branches.
                it->second.lift();
                it = active_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mt19937_64 random_;
    std::vector<int> boxes_;
    std::map<std::string, Lasting> active_;
    std::map<std::string, int> made_;
};

// One device's application: random operations, each result checked against what the call
// documents.
class Application {
public:
    // Each device draws from its own random stream. The file to play is written once, 160,000
    // bytes of the device's own pattern, and serves all playbacks of the run.
    Application(SoakRun& run, int device, int box)
        : run_(run),
          device_(device),
          box_(box),
          random_(run.random(kPart, device)),
          handle_(std::make_unique<WatchedDevice>(device)),
          playFile_(run.path("faults-play-" + std::to_string(device) + ".wav")) {
        writeWav(playFile_, playedPattern(device, 0, 8000 * 20));
    }

    void open() {
        // Opening has to return 1 even amid faults: a reopen may find the box unplugged or not
        // openable, and the call still has to succeed.
        run_.expect(handle_->InitialUSB_IO() == 1, kPart, tag() + "InitialUSB_IO");
        handle_->IfNotCompleteInitUSB();
        // The caller-number buffer outlives a close: what it holds from before (another part's
        // calls on this device included) is this device's own.
        char number[64] = {};
        if (handle_->Read_Call_Nmb(number) == 1 && number[0] != '\0') {
            numbers_.insert(number);
        }
    }

    // Counts a step even when it did nothing, such as a start while the job already runs, so the
    // figure is of steps and not of library calls. The deadline is looked at between steps only,
    // so a long call may run past it.
    void run(SteadyTime deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            sleepClock(static_cast<std::uint64_t>(pick(random_, 0, 200)));
            step();
            ++operations_;
        }
    }

    // After the faults: the device comes back, its jobs end, and a recording runs cleanly.
    void recover() {
        if (!waitFor([&] { return handle_->IfConnectUSB() == 0; }, 5000)) {
            run_.fail(kPart, tag() + "did not reconnect after the faults " +
                                 describeDevice(device_, box_));
            return;
        }
        endJobs();
        const transport::DeviceSlot& s = *transport::findSlot(device_);
        // A command whose answer never came stays outstanding without a waiter; the next
        // command waits its full 10 s for it, then takes the channel. A channel that still
        // refuses commands shows below, where the clean recording cannot start.
        // A job held by an outstanding command ends within its 301 polls.
        if (!waitFor([&] { return s.recorder.startFlag.load() == 0; }, 31000)) {
            run_.fail(kPart, tag() + "the recorder did not go idle after the faults " +
                                 describeDevice(device_, box_));
            return;
        }
        const std::string file = run_.path("faults-clean-" + std::to_string(device_) + ".wav");
        // Removed first, so that a file left from an earlier run cannot pass for this recording.
        std::filesystem::remove(file);
        if (handle_->StartReadSound(file, 1) != 1) {
            run_.fail(kPart, tag() + "StartReadSound after the faults failed");
            return;
        }
        // The result of the wait is not looked at: a recording that came out too short fails the
        // test of its length below.
        waitFor([&] { return s.sound.recordLength.load() >= 3 * 500; }, 3000);
        const int length = handle_->StopReadSound();
        const Recording r = inspectRecording(file, device_, true);
        // At least 1548 bytes, the 48 that precede the sound and three blocks of 500. The length
        // returned must also be the file's real size, and the sound must carry this device's
        // pattern.
        if (length >= 48 + 1500 && r.final && r.problem.empty() &&
            r.size == static_cast<std::size_t>(length)) {
            recovered_ = true;
        } else {
            run_.fail(kPart, tag() + "the recording after the faults gave " +
                                 std::to_string(length) + " for " + std::to_string(r.size) +
                                 " bytes " + r.problem + " " + describeDevice(device_, box_));
        }
    }

    void close() {
        run_.expect(handle_->ExistUSB_IO() == 1, kPart, tag() + "ExistUSB_IO");
        run_.expect(handle_->GetTelStatus() == 0x200, kPart, tag() + "status word after close");
    }

    bool recovered() const { return recovered_; }
    std::uint64_t operations() const { return operations_; }

private:
    std::string tag() const { return "device " + std::to_string(device_) + ": "; }

    // Reports a result outside the list and goes on, so one wrong result does not end the run. The
    // lists at the calls are the contract being tested: if a call gains a result code, each place
    // that uses the call needs it too.
    void allowed(const char* call, int result, std::initializer_list<int> results) {
        for (int r : results) {
            if (r == result) {
                return;
            }
        }
        run_.fail(kPart, tag() + call + " gave " + std::to_string(result) + " " +
                             describeDevice(device_, box_));
    }

    // Does one of twenty equally likely choices, with the values that have no case of their own,
    // 17 to 19, going to the plain queries. Reopening passes a second draw of one in ten, so it
    // comes about once in 200 steps, and one in five of those leaves the jobs running. The failed
    // length is checked first, which catches a change made by the library's threads since the step
    // before.
    void step() {
        checkFailedLengthStands();
        switch (pick(random_, 0, 19)) {
            case 0:
            case 1:
                startRecording();
                break;
            case 2:
            case 3:
                stopRecording();
                break;
            case 4:
                startPlayback();
                break;
            case 5:
                allowed("StopPlaySound", handle_->StopPlaySound(), {1, -1, -2, -3});
                // Cleared whatever the stop returned, so that a later step tries to play again. If
                // the playback is in fact still there, the start may refuse with one of its listed
                // codes.
                playing_ = false;
                break;
            case 6:
                hostRead();
                break;
            case 7:
                hostWrite();
                break;
            case 8:
                line();
                break;
            case 9:
            case 10:
                deviceInfo();
                break;
            case 11:
            case 12:
                call();
                break;
            case 13: {
                const int rate = handle_->GetWriteSoundRate();
                const transport::DeviceSlot& s = *transport::findSlot(device_);
                // The message reads the slot's counters after the call, so they may have moved on
                // since the rate was given.
                run_.expect(rate >= -1 && rate <= 2000, kPart,
                            tag() + "GetWriteSoundRate gave " + std::to_string(rate) + " (played " +
                                std::to_string(s.sound.playedBytes.load()) + " of a length of " +
                                std::to_string(s.sound.playFileLength.load()) + ", from a file " +
                                std::to_string(s.sound.playFromFile.load()) + ")");
                break;
            }
            case 14:
                if (pick(random_, 0, 9) == 0) {
                    reopen(pick(random_, 0, 4) != 0);
                }
                break;
            case 15:
                if (pick(random_, 0, 9) == 0) {
                    unsigned char echo[64] = {};
                    allowed("Test_End0_WR", handle_->Test_End0_WR(0xE5, echo), {1, -1});
                }
                break;
            case 16:
                allowed("FS_Open", handle_->FS_Open(), {1, -1, -2, -3});
                allowed("FS_Close", handle_->FS_Close(), {1, -1, -2, -3});
                break;
            default:
                // Amid faults no particular answer can be expected, so the results are dropped;
                // the calls are made to run beside the library's workers.
                handle_->GetTelStatus();
                handle_->IfConnectUSB();
                break;
        }
    }

    // After a stop that timed out the recorded length reads -3 until the next start.
    void checkFailedLengthStands() {
        if (failedLength_ && handle_->ReadRecLength() != kFailedLength) {
            run_.fail(kPart, tag() + "after StopReadSound gave -3, ReadRecLength changed to " +
                                 std::to_string(handle_->ReadRecLength()) + " with no new start " +
                                 describeDevice(device_, box_));
            // Cleared so that one change is reported once and not again at each later step.
            failedLength_ = false;
        }
    }

    void startRecording() {
        // A recording and a host read exclude each other, but a playback may run beside either.
        if (recording_ || hostReading_) {
            return;
        }
        // Three names take turns for each device, 0, 1, 2 and then 0 again, which bounds the disk
        // space of a long run. The old file is removed before its name is used again.
        recordFile_ = run_.path("faults-" + std::to_string(device_) + "-" +
                                std::to_string(recordings_++ % 3) + ".wav");
        std::filesystem::remove(recordFile_);
        const int mode = pick(random_, 0, 4) == 0 ? 0 : 1;
        const int result = handle_->StartReadSound(recordFile_, mode);
        allowed("StartReadSound", result, {1, -1, -2, -3, -4});
        if (result == 1) {
            // Only a start that succeeded ends the spell in which the length must read -3; a
            // refused one leaves that check in force.
            recording_ = true;
            failedLength_ = false;
        }
    }

    void stopRecording() {
        // Must be read before the stop, which may change it. The cast below turns 4294967293 back
        // into -3, so a failed length handed back again compares equal.
        const unsigned int lengthBefore = handle_->ReadRecLength();
        const int result = handle_->StopReadSound();
        if (!recording_ && result == static_cast<int>(lengthBefore)) {
            // Nothing was recording: the stop hands back the length the last job left (a host
            // read's raw count, -3 after a failed stop, 0 after an open).
        } else if (result >= 48) {
            // Sound reaches the file in whole blocks of 500 bytes after the first 48: 1548 passes,
            // since 1500 is three blocks, while 1500 fails with 452 left over.
            run_.expect((result - 48) % 500 == 0, kPart,
                        tag() + "StopReadSound gave " + std::to_string(result));
            if (recording_) {
                // A length is a claim: the file holds it, with final sizes.
                const Recording r = inspectRecording(recordFile_, device_, false);
                run_.expect(
                    r.final && r.problem.empty() && r.size == static_cast<std::size_t>(result),
                    kPart,
                    tag() + "StopReadSound gave " + std::to_string(result) + " for a file of " +
                        std::to_string(r.size) + " bytes " +
                        (r.final ? "" : "without final sizes ") + r.problem);
            }
        } else {
            // Results from 0 to 47 end up here as well and are reported, as no recording can be
            // that short.
            allowed("StopReadSound", result, {-1, -2, -3});
        }
        // Both must hold: only a length that already reads -3 can be required to stay there.
        failedLength_ = result == -3 && handle_->ReadRecLength() == kFailedLength;
        recording_ = false;
        // StopReadSound stops a playback before it turns to the recorder, so none is left to keep
        // track of.
        playing_ = false;
    }

    void startPlayback() {
        if (playing_ || hostWriting_) {
            return;
        }
        const int mode = pick(random_, 0, 3);
        const int result = handle_->StartPlaySound(playFile_, pick(random_, 0, 1000), mode);
        allowed("StartPlaySound", result, {1, -1, -2, -3, -4});
        playing_ = result == 1;
    }

    // Opens, reads up to four times and closes within one step, so no other operation of this
    // application comes between.
    void hostRead() {
        if (recording_ || hostReading_) {
            return;
        }
        const int opened = handle_->OpenReadSoundInPC(1);
        allowed("OpenReadSoundInPC", opened, {1, -1, -2, -3});
        hostReading_ = opened == 1;
        // A stream that opened counts as a new start, after which the length need not read -3 any
        // more.
        failedLength_ = failedLength_ && !hostReading_;
        std::vector<unsigned char> buffer(2049);
        for (int i = pick(random_, 0, 4); i > 0 && hostReading_; --i) {
            const int count = pick(random_, 1, 2048);
            // The call ends its data with a zero byte, so the buffer has room for one more than
            // the largest count, 2048. The mark makes that visible when the count is met in full:
            // the byte at count is then 0 only if the call wrote it.
            buffer[static_cast<std::size_t>(count)] = 0xEE;
            const int got = handle_->ReadSoundFromBufferToPC(buffer.data(), count);
            if (got > 0) {
                run_.expect(got <= count && buffer[static_cast<std::size_t>(got)] == 0, kPart,
                            tag() + "ReadSoundFromBufferToPC gave " + std::to_string(got) + " of " +
                                std::to_string(count));
            } else {
                allowed("ReadSoundFromBufferToPC", got, {-1, -2, -3});
            }
        }
        const int closed = handle_->CloseReadSoundInPC();
        // Zero and above are lengths and all accepted; only a negative result has to be a listed
        // code. The close is made even when the open failed.
        if (closed < 0) {
            allowed("CloseReadSoundInPC", closed, {-1, -2, -3});
        }
        hostReading_ = false;
        playing_ = false;
    }

    void hostWrite() {
        if (playing_ || hostWriting_) {
            return;
        }
        const int opened = handle_->OpenWriteSoundToBuff();
        allowed("OpenWriteSoundToBuff", opened, {1, -1, -2});
        hostWriting_ = opened == 1;
        // A write that succeeds gives 512 whatever it was handed, for a single byte as for 1536,
        // which fill three blocks.
        for (int i = pick(random_, 0, 8); i > 0 && hostWriting_; --i) {
            const int count = pick(random_, 1, 1536);
            const Bytes sound = playedPattern(device_, 0, static_cast<std::size_t>(count));
            allowed("WriteSoundFromPCToBuffer",
                    handle_->WriteSoundFromPCToBuffer(sound.data(), count), {512, -1, -2, -3});
        }
        allowed("CloseWriteSoundToBuff", handle_->CloseWriteSoundToBuff(), {1, -1, -2, -3});
        hostWriting_ = false;
    }

    void line() {
        switch (pick(random_, 0, 2)) {
            case 0:
                allowed("PickUp", handle_->PickUp(), {1, -1, -2, -3});
                break;
            case 1:
                allowed("PutDown", handle_->PutDown(), {1, -1, -2, -3});
                break;
            default:
                allowed("DialNmb", handle_->DialNmb("5551234"), {1, -1, -2, -3, -4});
                break;
        }
    }

    void deviceInfo() {
        unsigned char out[32] = {};
        switch (pick(random_, 0, 4)) {
            case 0:
                allowed("ReadQX_Type", handle_->ReadQX_Type(out), {1, -1, -2, -3});
                break;
            case 1:
                allowed("ReadModuleNmb", handle_->ReadModuleNmb(out), {1, -1, -2, -3});
                break;
            case 2: {
                const int temperature = handle_->ReadSTM32Temp();
                if (temperature < 0) {
                    allowed("ReadSTM32Temp", temperature, {-1, -2, -3});
                }
                break;
            }
            case 3:
                allowed("SetAmp", handle_->SetAmp(pick(random_, 0, 15)), {1, -1, -2, -3});
                break;
            default:
                // The box's 32-bit flag word comes back as the result: stray packets make words
                // with the top bit set, which read as negative numbers, so every value is one
                // the call documents.
                (void)handle_->ReaddiFlagsValue();
                break;
        }
    }

    // The exchange rings this device's box with a number that names the device; whatever
    // number the device reads back must be one of its own.
    void call() {
        // Half of the calls ring the box and half read what the device knows. Both happen on this
        // thread, so a number is in numbers_ before any later read could return it.
        if (pick(random_, 0, 1) == 0) {
            char number[16];
            // Device 2 with its eighth call gives 8200007: the 8, the device, then the counter 7
            // in five digits. The device digit is what exposes a number that strayed from another
            // box.
            std::snprintf(number, sizeof number, "8%d%05d", device_, calls_++ % 100000);
            if (SimBus::instance().playCall(
                    box_, number, static_cast<SimBus::CallerIdForm>(pick(random_, 0, 3)))) {
                numbers_.insert(number);
            }
            return;
        }
        handle_->CheckCallStatus();
        char number[64] = {};
        const int read = handle_->Read_Call_Nmb(number);
        allowed("Read_Call_Nmb", read, {1, -1, -2});
        // An old number may be read again, as the set keeps all that were played. An empty one
        // means that there is nothing to compare.
        if (read == 1 && number[0] != '\0') {
            run_.expect(numbers_.count(number) != 0, kPart,
                        tag() + "read the caller number '" + number +
                            "', which was never played on this box");
        }
    }

    // Closes and opens the device again, after ending its jobs as an application should, or
    // (rudely) without.
    void reopen(bool endingJobs) {
        if (endingJobs) {
            endJobs();
        }
        run_.expect(handle_->ExistUSB_IO() == 1, kPart, tag() + "ExistUSB_IO");
        run_.expect(handle_->GetTelStatus() == 0x200, kPart, tag() + "status word after close");
        open();
        // Needed after a rude close, where no stop has cleared the flags. A recording cut off that
        // way is not inspected, since no length was claimed for it.
        recording_ = playing_ = hostReading_ = hostWriting_ = false;
        failedLength_ = false;
    }

    void endJobs() {
        // The stops are called without asking the flags, so a job that outlived a failed stop is
        // ended too. The codes they give with nothing running are in the lists.
        allowed("CloseWriteSoundToBuff", handle_->CloseWriteSoundToBuff(), {1, -1, -2, -3});
        allowed("StopPlaySound", handle_->StopPlaySound(), {1, -1, -2, -3});
        if (hostReading_) {
            const int closed = handle_->CloseReadSoundInPC();
            if (closed < 0) {
                allowed("CloseReadSoundInPC", closed, {-1, -2, -3});
            }
        }
        stopRecording();
        hostReading_ = hostWriting_ = false;
    }

    // run_ is shared with the other applications and the fault thread, which report to it at the
    // same time. The other members are used by one thread at a time, with a join between one
    // thread and the next, and need no lock.
    SoakRun& run_;
    const int device_;
    const int box_;
    std::mt19937_64 random_;
    std::unique_ptr<WatchedDevice> handle_;
    const std::string playFile_;
    std::string recordFile_;
    int recordings_ = 0;
    int calls_ = 0;
    std::set<std::string> numbers_;
    // What the results have told the application, not the library's own state. They decide which
    // operations make sense next and whether a stopped recording has a file to inspect.
    bool recording_ = false, playing_ = false, hostReading_ = false, hostWriting_ = false;
    bool failedLength_ = false;
    bool recovered_ = false;
    std::uint64_t operations_ = 0;
};

// The sanitizers are tested before the platform, so a sanitized Windows build is named after its
// sanitizer.
const char* buildName() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer and UBSan";
#elif defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer";
#elif defined(_WIN32)
    return "Windows";
#else
    return "no sanitizer";
#endif
}

}  // namespace

// Opens all devices before the first fault, lets the applications and the fault maker run to one
// deadline, then has each device recover and closes them all. The threads of the first phase are
// joined before the second begins, so no recovery meets a fault still in force or an application
// still in its last step.
void randomFaults(SoakRun& run) {
    const std::vector<int> boxes = plugPatternBoxes(kDevices);
    std::vector<std::unique_ptr<Application>> apps;
    for (int device = 0; device < kDevices; ++device) {
        apps.push_back(std::make_unique<Application>(run, device, boxes[device]));
        apps.back()->open();
    }
    const auto start = std::chrono::steady_clock::now();
    // The option may be a fraction: 0.5 minutes become 30,000 ms.
    const auto deadline =
        start +
        std::chrono::milliseconds(static_cast<std::int64_t>(run.options().faultMinutes * 60000.0));
    FaultMaker faults(run, boxes);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { faults.run(deadline); });
    for (auto& app : apps) {
        // app refers to the element in apps, not to a copy that ends with the loop's turn, so the
        // vector must not change until the threads are joined.
        threads.emplace_back([&app, deadline] { app->run(deadline); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Measured after the join, so it includes the last operations that ran past the deadline.
    const double minutes = secondsSince(start) / 60;

    // The faults are lifted; each device comes back on its own thread, as applications would.
    threads.clear();
    for (auto& app : apps) {
        threads.emplace_back([&app] { app->recover(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    int recovered = 0;
    std::uint64_t operations = 0;
    for (auto& app : apps) {
        app->close();
        recovered += app->recovered() ? 1 : 0;
        operations += app->operations();
    }
    // Destroys the handles before the wait below, which needs all workers ended and no box handle
    // open.
    apps.clear();
    if (recovered < kDevices) {
        // Readers that a close could not wake may be blocked on their boxes (a failure is
        // reported above): a new connection fails their reads, so that they end.
        for (int box : boxes) {
            SimBus::instance().replug(box);
        }
    }
    waitForQuiet(run, kPart, boxes);

    std::string kinds;
    for (const auto& [name, count] : faults.made()) {
        kinds += (kinds.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    // Kept apart from the list of kinds, whose length grows with the table and goes out as a
    // string of its own.
    char line[400];
    std::snprintf(line, sizeof line,
                  "random faults: %.1f min on four boxes (%s build); %d faults, %llu operations; "
                  "%d of 4 devices recovered and recorded cleanly",
                  minutes, buildName(), faults.total(), static_cast<unsigned long long>(operations),
                  recovered);
    run.figure(line);
    run.figure("  faults made: " + kinds);
    run.takeNotices();
}

}  // namespace velk::soak
