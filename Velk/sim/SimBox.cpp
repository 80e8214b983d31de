/*
 * Simulates one box behind a single mutex: host reads and writes arrive from one side, test
 * controls from the other. A written command is recorded, then gets a chosen answer or goes to the
 * firmware, and answers wait in a time-stamped queue until a status read finds them due. Blocked
 * reads loop: check for failure, look for data, then sleep until a due time or until the change
 * counter moves. Handles carry the connection number they were opened under, so unplugging kills
 * them without a list of them being kept.
 */
#include "Velk/sim/SimBox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Velk/platform/Clock.h"
#include "Velk/sim/SimInterfaceClass.h"

namespace velk::sim {

namespace {

// Shaped like the paths Windows gives USB device interfaces, so that the library's path
// buffers and pipe names meet realistic lengths.
std::string makeInterfacePath(int id, int device) {
    const platform::Guid g = interfaceClassOf(device);
    // The longest text is 79 characters even with an 11-character id, so 160 bytes never truncate
    // it. The id in the sim field keeps the paths of two boxes with the same device number apart.
    char path[160];
    std::snprintf(
        path, sizeof path,
        "\\\\?\\usb#vid_5153&pid_0001#sim%d#{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id,
        static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
        static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
        g.data4[5], g.data4[6], g.data4[7]);
    return path;
}

// The box's request for the next block of a playback.
constexpr std::uint8_t kPlayRequestKind = 0x09;

std::size_t pipeIndex(Pipe pipe) {
    return static_cast<std::size_t>(pipe);
}

}  // namespace

// Counts a read as in progress for as long as it runs; made and dropped under the box's lock.
class SimBox::BlockedRead {
public:
    // Notifies without moving changes_: waitForBlockedReads tests the count and wakes, while
    // blocked reads find their counter unchanged and go back to sleep.
    BlockedRead(SimBox& box, Pipe pipe) : count_(box.blockedReads_[pipeIndex(pipe)]) {
        ++count_;
        box.changed_.notify_all();
    }
    // Runs before the caller's lock is released, because the read declares its lock first. No
    // notification is needed, as waiters only look for a count that is high enough.
    ~BlockedRead() { --count_; }
    BlockedRead(const BlockedRead&) = delete;
    BlockedRead& operator=(const BlockedRead&) = delete;

private:
    int& count_;
};

SimBox::SimBox(int id, int device)
    : id_(id), device_(device), interfacePath_(makeInterfacePath(id, device)) {}

// The caller holds mutex_. Moving the counter is what ends a wait in waitForChangeLocked; a bare
// notification would be taken for a spurious wake-up.
void SimBox::changedLocked() {
    ++changes_;
    changed_.notify_all();
}

std::uint64_t SimBox::nowLocked() const {
    const std::uint64_t now = platform::Clock::nowMs();
    // With the hold at 1000, a clock of 900 gives 900 and a clock of 1500 gives 1000.
    return heldAtMs_ ? std::min(now, *heldAtMs_) : now;
}

std::optional<std::uint64_t> SimBox::reachableLocked(std::optional<std::uint64_t> dueMs) const {
    // Without this a held box would spin: held at 1000 with the clock at 1500, a packet due at
    // 1200 would end each timed wait at once, yet never be due in box time. With no due time the
    // read sleeps until holdTime or another change wakes it.
    if (dueMs && heldAtMs_ && *dueMs > *heldAtMs_) {
        return std::nullopt;
    }
    return dueMs;
}

void SimBox::waitForChangeLocked(std::unique_lock<std::mutex>& lock, std::uint64_t seen,
                                 std::optional<std::uint64_t> dueMs) {
    auto changed = [this, seen] { return changes_ != seen; };
    if (dueMs) {
        platform::Clock::waitUntil(changed_, lock, *dueMs, changed);
    } else {
        changed_.wait(lock, changed);
    }
}

// Faults are one-shot: asking for one also disarms it, so call this only where a true result makes
// the transfer fail.
bool SimBox::takeFault(std::array<bool, kPipes>& faults, Pipe pipe) {
    const bool armed = faults[pipeIndex(pipe)];
    faults[pipeIndex(pipe)] = false;
    return armed;
}

void SimBox::unplug() {
    std::lock_guard lock(mutex_);
    if (!plugged_) {
        return;
    }
    plugged_ = false;
    // Both unplugging and plugging step the number, so replugging a fresh box takes it from 0 to 1
    // to 2, and a handle opened under 0 can never match again.
    ++connection_;
    // What the box had not yet sent leaves with it.
    outgoing_.clear();
    firmware_.unplugged();
    changedLocked();
}

void SimBox::replug() {
    // Has to come before the lock, since unplug takes the same non-recursive mutex. On a box
    // already unplugged it does nothing.
    unplug();
    std::lock_guard lock(mutex_);
    plugged_ = true;
    ++connection_;
    changedLocked();
}

bool SimBox::isPlugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

std::optional<std::uint64_t> SimBox::open(std::optional<Pipe> pipe) {
    std::lock_guard lock(mutex_);
    if (!plugged_ || !openable_) {
        return std::nullopt;
    }
    // Only pipe opens are counted; opening the interface itself leaves the counters alone.
    if (pipe) {
        ++opens_[pipeIndex(*pipe)];
    }
    return connection_;
}

bool SimBox::probe(std::uint64_t connection) const {
    std::lock_guard lock(mutex_);
    return liveLocked(connection) && !probeFails_;
}

bool SimBox::setUpStream(std::uint64_t connection) const {
    // The driver's part only: the box streams on the record command (SimSoundFirmware).
    std::lock_guard lock(mutex_);
    return liveLocked(connection);
}

bool SimBox::resetPipe(std::uint64_t connection, Pipe pipe) {
    // Counted even on a dead handle: the library resets a pipe right after a transfer on it
    // failed, which is usually because the box has gone.
    std::lock_guard lock(mutex_);
    ++pipeResets_[pipeIndex(pipe)];
    return liveLocked(connection);
}

bool SimBox::readStatus(std::uint64_t connection, platform::DriverHandle handle, Packet& packet) {
    std::unique_lock lock(mutex_);
    const BlockedRead counted(*this, Pipe::Status);
    for (;;) {
        // Checked again after each wake-up, so unplugging, failHandle or failNextRead ends a read
        // that is already blocked. The armed fault is tested last, so a read that fails anyway
        // does not use it up.
        if (!liveLocked(connection) || failedHandles_.count(handle) != 0 ||
            takeFault(failNextRead_, Pipe::Status)) {
            return false;
        }
        SimOutbox out(outgoing_, nowLocked());
        // The firmware runs before the queue is examined, so what it queues now can be taken in
        // this same pass. It also tells when it next needs to run.
        std::optional<std::uint64_t> nextDue = firmware_.pump(out);
        if (!outgoing_.empty()) {
            const auto first = outgoing_.begin();
            // With an answer delay of 50, a command written at 1000 is queued for 1050; a read
            // looking at 1020 leaves it there and sleeps until 1050.
            if (const std::uint64_t sentMs = first->first; sentMs <= nowLocked()) {
                packet = first->second;
                outgoing_.erase(first);
                if (packet[0] == kPlayRequestKind) {
                    firmware_.sound.playRequestTaken();
                } else {
                    statusSent_.push_back({packet, sentMs});
                    if (statusSent_.size() > SimBus::kKeptStatus) {
                        statusSent_.pop_front();
                    }
                }
                return true;
            }
            // Sleep until whichever comes first, the firmware's next due time or the first queued
            // packet.
            nextDue = nextDue ? std::min(*nextDue, first->first) : first->first;
        }
        // changes_ is copied while the lock has been held since the checks above, so no change can
        // slip in between looking and sleeping.
        waitForChangeLocked(lock, changes_, reachableLocked(nextDue));
    }
}

bool SimBox::readSoundIn(std::uint64_t connection, std::uint8_t* buffer, std::uint32_t size,
                         std::uint32_t* transferred) {
    std::unique_lock lock(mutex_);
    const BlockedRead counted(*this, Pipe::SoundIn);
    for (;;) {
        if (!liveLocked(connection) || takeFault(failNextRead_, Pipe::SoundIn)) {
            return false;
        }
        std::optional<std::uint64_t> nextDue;
        // A read is all or nothing: success reports the full size, otherwise nextDue says when to
        // look again.
        if (firmware_.sound.takeSoundIn(nowLocked(), buffer, size, nextDue)) {
            if (transferred != nullptr) {
                *transferred = size;
            }
            return true;
        }
        waitForChangeLocked(lock, changes_, reachableLocked(nextDue));
    }
}

bool SimBox::writeCommand(std::uint64_t connection, platform::DriverHandle handle,
                          const std::uint8_t* bytes, std::uint32_t size) {
    std::unique_lock lock(mutex_);
    // A held pipe takes nothing: the write blocks, as on a box that stopped taking packets.
    while (holdWrites_[pipeIndex(Pipe::Command)] && liveLocked(connection) &&
           failedHandles_.count(handle) == 0) {
        waitForChangeLocked(lock, changes_, std::nullopt);
    }
    // The hold may have ended because the box went away or the handle failed, so both are tested
    // again before the command is accepted.
    if (!liveLocked(connection) || failedHandles_.count(handle) != 0 ||
        takeFault(failNextWrite_, Pipe::Command)) {
        return false;
    }
    Packet command{};
    // A write that is not exactly one 64-byte packet fails and is not recorded.
    if (size != command.size()) {
        return false;
    }
    std::memcpy(command.data(), bytes, command.size());
    // Taken after any hold, so the recorded time is when the box accepted the command, not when
    // the host began writing.
    const std::uint64_t now = nowLocked();
    commands_.push_back({command, now});

    // Withholding also keeps the command from the firmware, so it has no effect there; it is still
    // recorded above.
    if (!withholdAnswers_) {
        // What a test chose for this code goes before what the firmware would do.
        if (const auto chosen = answers_.find(command[0]); chosen != answers_.end()) {
            // An entry holding nullopt means silence. Either way the firmware does not see a
            // command whose answer was chosen.
            if (chosen->second) {
                outgoing_.emplace(now + answerDelayMs_, *chosen->second);
            }
        } else {
            SimOutbox out(outgoing_, now + answerDelayMs_);
            if (!firmware_.command(command, out)) {
                Packet answer{};
                answer[0] = 1;
                answer[1] = command[0];
                out.sendNow(answer);
            }
        }
    }
    // Wakes status reads that may now have an answer, and waitForCommands.
    changedLocked();
    return true;
}

bool SimBox::writeSoundOut(std::uint64_t connection, const std::uint8_t* bytes,
                           std::uint32_t size) {
    std::unique_lock lock(mutex_);
    while (holdWrites_[pipeIndex(Pipe::SoundOut)] && liveLocked(connection)) {
        waitForChangeLocked(lock, changes_, std::nullopt);
    }
    if (!liveLocked(connection) || takeFault(failNextWrite_, Pipe::SoundOut)) {
        return false;
    }
    soundOutBytes_ += size;
    firmware_.sound.receiveSoundOut(nowLocked(), bytes, size);
    return true;
}

void SimBox::inject(const Packet& packet) {
    std::lock_guard lock(mutex_);
    if (!plugged_) {
        return;
    }
    // Stamped with the box's own time, so it is due at once even while time is held.
    outgoing_.emplace(nowLocked(), packet);
    changedLocked();
}

void SimBox::setAnswer(std::uint8_t commandCode, std::optional<Packet> answer) {
    std::lock_guard lock(mutex_);
    // nullopt is stored rather than erasing the entry, which is how a code is silenced.
    answers_[commandCode] = answer;
}

void SimBox::setAnswerDelay(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    // Answers already queued keep their times; only later commands use the new delay.
    answerDelayMs_ = ms;
}

void SimBox::setWithholdAnswers(bool withhold) {
    std::lock_guard lock(mutex_);
    withholdAnswers_ = withhold;
}

void SimBox::holdTime(std::optional<std::uint64_t> atMs) {
    std::lock_guard lock(mutex_);
    heldAtMs_ = atMs;
    // Blocked reads must work out their due times again under the new hold.
    changedLocked();
}

std::vector<CapturedCommand> SimBox::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<SentStatus> SimBox::statusSent() const {
    std::lock_guard lock(mutex_);
    return {statusSent_.begin(), statusSent_.end()};
}

bool SimBox::waitForCommands(std::size_t count, std::uint32_t realTimeoutMs) const {
    // A test's bound on its own waiting, so real time even while the clock runs faster.
    std::unique_lock lock(mutex_);
    // The count covers all commands since the box was made, so a test waiting for one more must
    // ask for the earlier total plus one.
    return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                             [&] { return commands_.size() >= count; });
}

bool SimBox::waitForBlockedReads(Pipe pipe, int count, std::uint32_t realTimeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                             [&] { return blockedReads_[pipeIndex(pipe)] >= count; });
}

void SimBox::setProbeFails(bool fails) {
    std::lock_guard lock(mutex_);
    probeFails_ = fails;
}

void SimBox::setOpenable(bool openable) {
    std::lock_guard lock(mutex_);
    // Affects new opens only; handles already open keep working.
    openable_ = openable;
}

void SimBox::failNextRead(Pipe pipe) {
    std::lock_guard lock(mutex_);
    failNextRead_[pipeIndex(pipe)] = true;
    changedLocked();
}

void SimBox::failNextWrite(Pipe pipe) {
    std::lock_guard lock(mutex_);
    // Needs no wake-up: a write blocked by a hold tests for the fault once the hold ends.
    failNextWrite_[pipeIndex(pipe)] = true;
}

void SimBox::cancelPendingFailures() {
    std::lock_guard lock(mutex_);
    // Holds and failed handles are left as they are.
    failNextRead_.fill(false);
    failNextWrite_.fill(false);
    firmware_.sound.cancelPendingDamage();
}

void SimBox::holdWrites(Pipe pipe, bool hold) {
    std::lock_guard lock(mutex_);
    holdWrites_[pipeIndex(pipe)] = hold;
    changedLocked();
}

void SimBox::failHandle(platform::DriverHandle handle) {
    std::lock_guard lock(mutex_);
    failedHandles_.insert(handle);
    changedLocked();
}

int SimBox::pipeResets(Pipe pipe) const {
    std::lock_guard lock(mutex_);
    return pipeResets_[pipeIndex(pipe)];
}

int SimBox::opens(Pipe pipe) const {
    std::lock_guard lock(mutex_);
    return opens_[pipeIndex(pipe)];
}

std::uint64_t SimBox::soundOutBytes() const {
    std::lock_guard lock(mutex_);
    return soundOutBytes_;
}

}  // namespace velk::sim
