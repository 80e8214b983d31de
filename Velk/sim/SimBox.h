// One simulated box: its connection to the host, its firmware's answers to command packets and
// what it has queued on the status pipe. Every member is safe to call from any thread; a thread
// blocked in a read holds the box alive through its own shared_ptr, so forgetting the box
// elsewhere never frees what the read still uses.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velk/platform/Clock.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimFirmware.h"

namespace velk::sim {

class SimBox {
public:
    SimBox(int id, int device);

    int id() const { return id_; }
    int device() const { return device_; }
    const std::string& interfacePath() const { return interfacePath_; }

    // Plugging. Every plug starts a new connection; handles of an earlier one stay dead.
    void unplug();
    void replug();
    bool isPlugged() const;

    // Opens the interface (pipe empty) or one pipe. The result is the connection the handle
    // belongs to, or nothing when the box is unplugged or unopenable.
    std::optional<std::uint64_t> open(std::optional<Pipe> pipe);

    // The driver side. connection is the one the handle was opened in; on any other the
    // handle is dead and every call fails.
    bool probe(std::uint64_t connection) const;
    bool setUpStream(std::uint64_t connection) const;
    bool resetPipe(std::uint64_t connection, Pipe pipe);
    // handle: the driver handle the transfer is made on (for faults aimed at one handle).
    bool readStatus(std::uint64_t connection, platform::DriverHandle handle, Packet& packet);
    // Blocks until size bytes of the sound-in stream are there (the stream runs between the
    // record commands on and off).
    bool readSoundIn(std::uint64_t connection, std::uint8_t* buffer, std::uint32_t size,
                     std::uint32_t* transferred);
    bool writeCommand(std::uint64_t connection, platform::DriverHandle handle,
                      const std::uint8_t* bytes, std::uint32_t size);
    bool writeSoundOut(std::uint64_t connection, const std::uint8_t* bytes, std::uint32_t size);

    // The control side.
    void inject(const Packet& packet);
    void setAnswer(std::uint8_t commandCode, std::optional<Packet> answer);
    void setAnswerDelay(std::uint32_t ms);
    void setWithholdAnswers(bool withhold);
    void holdTime(std::optional<std::uint64_t> atMs);
    std::vector<CapturedCommand> commands() const;
    std::vector<SentStatus> statusSent() const;
    bool waitForCommands(std::size_t count, std::uint32_t realTimeoutMs) const;
    bool waitForBlockedReads(Pipe pipe, int count, std::uint32_t realTimeoutMs) const;
    void setProbeFails(bool fails);
    void setOpenable(bool openable);
    void failNextRead(Pipe pipe);
    void failNextWrite(Pipe pipe);
    void holdWrites(Pipe pipe, bool hold);
    void cancelPendingFailures();
    void failHandle(platform::DriverHandle handle);
    int pipeResets(Pipe pipe) const;
    int opens(Pipe pipe) const;
    std::uint64_t soundOutBytes() const;

    // Runs action(firmware, outbox) under the box's lock, for the controls of a firmware part
    // (SimBus): what it queues leaves on the status pipe, and blocked reads look again.
    template <typename Action>
    auto withFirmware(Action action) {
        std::lock_guard lock(mutex_);
        SimOutbox out(outgoing_, nowLocked());
        struct Changed {
            SimBox& box;
            ~Changed() { box.changedLocked(); }
        } changed{*this};
        return action(firmware_, out);
    }

private:
    static constexpr std::size_t kPipes = 4;

    bool liveLocked(std::uint64_t connection) const {
        return plugged_ && connection == connection_;
    }
    class BlockedRead;
    // The box's time: the library's clock, standing at heldAtMs_ while a test holds it there.
    std::uint64_t nowLocked() const;
    // A time the box waits for; nothing while its time is held before it.
    std::optional<std::uint64_t> reachableLocked(std::optional<std::uint64_t> dueMs) const;
    bool takeFault(std::array<bool, kPipes>& faults, Pipe pipe);
    void changedLocked();
    // Blocks until something about the box changes after seen, or until dueMs of the clock
    // when given.
    void waitForChangeLocked(std::unique_lock<std::mutex>& lock, std::uint64_t seen,
                             std::optional<std::uint64_t> dueMs);

    const int id_;
    const int device_;
    const std::string interfacePath_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t changes_ = 0;  // counts every change a blocked reader may be waiting for

    bool plugged_ = true;
    std::uint64_t connection_ = 0;

    StatusQueue outgoing_;
    SimFirmware firmware_;

    std::optional<std::uint64_t> heldAtMs_;
    std::map<std::uint8_t, std::optional<Packet>> answers_;
    std::uint32_t answerDelayMs_ = 0;
    bool withholdAnswers_ = false;
    std::vector<CapturedCommand> commands_;
    std::deque<SentStatus> statusSent_;
    std::uint64_t soundOutBytes_ = 0;

    bool probeFails_ = false;
    bool openable_ = true;
    std::array<bool, kPipes> failNextRead_{};
    std::array<bool, kPipes> failNextWrite_{};
    std::array<bool, kPipes> holdWrites_{};
    std::set<platform::DriverHandle> failedHandles_;
    std::array<int, kPipes> pipeResets_{};
    std::array<int, kPipes> opens_{};
    // Reads in progress. A read holds the lock from its start until it waits or returns, so
    // whoever sees it counted under the lock knows it is waiting.
    std::array<int, kPipes> blockedReads_{};
};

}  // namespace velk::sim
