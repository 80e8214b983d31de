// The simulated box: boxes that live in software and stand in for the driver and the firmware.
// SimBus is the control side that tests and the demo drive; SimDriver (SimDriver.h) is the
// driver backend through which the library sees the same boxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

    // Observations.
    int pipeResets(int box, Pipe pipe) const;
    int openHandles(int box) const;       // interface and pipe handles the library holds open
    int opens(int box, Pipe pipe) const;  // successful opens of a pipe so far
    std::uint64_t soundOutBytes(int box) const;  // bytes accepted on the sound-out pipe
    // The interface path the driver reports for the box.
    std::string interfacePath(int box) const;

    // Line: hook, incoming calls and caller identification, dialling, keys, flag words. The
    // box reports the hook change a command 3 or 4 makes before answering it, answers a dial
    // command once its digits are dialled, 0x18 with its flag word (kind 8) and 0x28 with its
    // OE data (kind 21). The types are in SimLineScript.h.
    enum class CallerIdForm : int;
    enum class KeyForm : int;
    struct ScriptedCall;
    // The telephone set on the box is lifted or put back; the box reports the hook change.
    void setPhoneLifted(int box, bool lifted);
    // While the line is off hook the box reports the 450 Hz cadence it hears: at the end of
    // each on and off span (lengths in ms, alternating, from an on) a tone pair of kind 5 with
    // 1 or 0 and the span in 10 ms units; {350, 350} is busy tone. Empty: no reports (the
    // default).
    void setToneCadence(int box, const std::vector<std::uint32_t>& onOffMs);
    // The called party picks up this long after the dialling ends (kind 25); nullopt: never.
    // By default 2000 ms.
    void setCalledPickUp(int box, std::optional<std::uint32_t> afterDialMs);
    void sendKeyCodes(int box, const std::vector<std::uint8_t>& codes, KeyForm form);
    // The box's flag word, and its report by the box itself (kind 9, sub-kind 0xD1, no key).
    void setDiFlags(int box, std::uint32_t flags);
    void reportDiFlags(int box);
    void setOEData(int box, const std::vector<std::uint8_t>& data);  // up to 62 bytes
    // Plays a whole incoming call on the box's timeline from now on (rings, the caller's
    // identity, hang-up, the next-call delay) and returns it; nullopt when the box is unknown
    // or unplugged or the number is not 1 to 20 digits.
    std::optional<ScriptedCall> playCall(int box, const std::string& number, CallerIdForm form);
    // The call playing or played last since the box was plugged.
    std::optional<ScriptedCall> scriptedCall(int box) const;
    // The line as the box holds it: taken by the host or by the telephone set.
    bool lineOffHook(int box) const;

    // Sound: the sound-in stream, play requests, what is played.

    // Device: identity, flash and device number, echo.
};

}  // namespace velk::sim
