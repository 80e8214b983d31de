// The simulated box: boxes that live in software and stand in for the driver and the firmware.
// SimBus is the control side that tests and the demo drive; SimDriver (SimDriver.h) is the
// driver backend through which the library sees the same boxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velk/platform/Driver.h"

namespace velk::sim {

using Packet = std::array<std::uint8_t, 64>;

enum class Pipe { Status = 0, Command = 1, SoundIn = 2, SoundOut = 3 };

struct CapturedCommand {
    Packet bytes;
    std::uint64_t atMs;  // clock time at which the write reached the box
};

class SimBus {
public:
    static SimBus& instance();

    // Unplugs every box and forgets all boxes, settings and captures.
    void reset();

    // Publishes a new box under device number 0..3, behind the boxes already published under
    // that number (so with two boxes under one number the earlier one is found first).
    // Returns the box's id.
    int plug(int device);
    // The box disappears: its blocked reads fail, every transfer on its handles fails, and
    // its interface is no longer enumerated. A box can be plugged again.
    void unplug(int box);
    void replug(int box);
    bool isPlugged(int box) const;

    // Queues a status packet as if the box had sent it on the status pipe.
    void inject(int box, const Packet& packet);

    // The firmware answers every command packet with one completing status packet: by default
    // kind 1 with the command code in byte 1, at once. Tests choose other answers per code,
    // no answer at all (nullopt), a delay, or withhold every answer.
    void setAnswer(int box, std::uint8_t commandCode, std::optional<Packet> answer);
    void setAnswerDelay(int box, std::uint32_t ms);
    void setWithholdAnswers(int box, bool withhold);

    // Every command packet the box received, byte for byte, in order.
    std::vector<CapturedCommand> commands(int box) const;
    // Waits (real time, bounded) until the box has received at least count commands.
    bool waitForCommands(int box, std::size_t count, std::uint32_t realTimeoutMs) const;
    // Waits (real time, bounded) until at least count reads on the pipe are waiting for the box,
    // so that a test acts on a reader it knows is blocked.
    bool waitForBlockedReads(int box, Pipe pipe, int count, std::uint32_t realTimeoutMs) const;

    // Faults.
    void setProbeFails(int box, bool fails);
    void setOpenable(int box, bool openable);  // false: the interface path cannot be opened
    void failNextRead(int box, Pipe pipe);
    void failNextWrite(int box, Pipe pipe);
    // While held, writes on the pipe block: the box takes nothing.
    void holdWrites(int box, Pipe pipe, bool hold);
    // Every transfer on the handle fails from now on, one that is blocked in it at once, as when
    // the driver fails the I/O of one handle.
    void failHandle(int box, platform::DriverHandle handle);
    // The library's open handles on one pipe of the box, oldest first.
    std::vector<platform::DriverHandle> pipeHandles(int box, Pipe pipe) const;
    // The names of the library's threads that have looked for boxes since the last reset: a
    // look for an absent box never reaches a box, so only this shows who tried.
    std::set<std::string> enumeratingThreads() const;

    // Observations.
    int pipeResets(int box, Pipe pipe) const;
    int openHandles(int box) const;       // interface and pipe handles the library holds open
    int opens(int box, Pipe pipe) const;  // successful opens of a pipe so far
    std::uint64_t soundOutBytes(int box) const;  // bytes accepted on the sound-out pipe
    // The interface path the driver reports for the box.
    std::string interfacePath(int box) const;

    // Line: hook, incoming calls and caller identification, dialling, keys, flag words.

    // Sound: the sound-in stream, play requests, what is played.

    // Device: identity, flash and device number, echo.
};

}  // namespace velk::sim
