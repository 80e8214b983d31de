// The simulated box: boxes that live in software and stand in for the driver and the firmware.
// SimBus is the control side that tests and the demo drive; SimDriver (SimDriver.h) is the
// driver backend through which the library sees the same boxes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velk/platform/Driver.h"

namespace velk::sim {

using Packet = std::array<std::uint8_t, 64>;

class LineSoundSource;

enum class Pipe { Status = 0, Command = 1, SoundIn = 2, SoundOut = 3 };

struct CapturedCommand {
    Packet bytes;
    std::uint64_t atMs;  // clock time at which the write reached the box
};

struct SentStatus {
    Packet bytes;
    std::uint64_t atMs;  // clock time at which the box sent it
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
    // The box's time stands at atMs of the library's clock (it never runs ahead of the clock)
    // until held elsewhere or let go (nullopt): it answers, reports and streams as of that
    // time, and nothing due later leaves it. A test holds the box where it wants to look.
    void holdTime(int box, std::optional<std::uint64_t> atMs);

    // Every command packet the box received, byte for byte, in order.
    std::vector<CapturedCommand> commands(int box) const;
    // Waits (real time, bounded) until the box has received at least count commands.
    bool waitForCommands(int box, std::size_t count, std::uint32_t realTimeoutMs) const;
    // The status packets the host took off the status pipe, in order, but for play requests
    // (16 a second): the last kKeptStatus.
    static constexpr std::size_t kKeptStatus = 4096;
    std::vector<SentStatus> statusSent(int box) const;
    // Waits (real time, bounded) until at least count reads on the pipe are waiting for the box,
    // so that a test acts on a reader it knows is blocked.
    bool waitForBlockedReads(int box, Pipe pipe, int count, std::uint32_t realTimeoutMs) const;

    // Faults.
    void setProbeFails(int box, bool fails);
    void setOpenable(int box, bool openable);  // false: the interface path cannot be opened
    void failNextRead(int box, Pipe pipe);
    void failNextWrite(int box, Pipe pipe);
    // Forgets the failed reads and writes asked for above, the broken sound signatures
    // (breakSoundSignature) and a shift made while the box does not stream
    // (shiftSoundStream), that have not happened yet.
    void cancelPendingFailures(int box);
    // While held, writes on the command or sound-out pipe block: the box takes nothing.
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

    // Line: hook, incoming calls and caller identification, dialling, keys, flag words. The
    // box reports the hook change a command 3 or 4 makes before answering it, answers a dial
    // command once its digits are dialled, 0x18 with its flag word (kind 8) and 0x28 with its
    // OE data (kind 21). The types are in SimLineScript.h.
    //
    // The line sounds as the box reports it (SimLineSynth.h): rings, caller identification,
    // the tone cadence while the line is off hook, and key tones.
    enum class CallerIdForm : int;
    enum class FskModulation : int;
    enum class DtmfFrame : int;
    enum class KeyForm : int;
    struct ScriptedCall;
    struct RingCadence;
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
    // Keys pressed on the line, one after another and behind those still sounding: 70 ms of
    // DTMF tone and 70 ms of pause each (codes 1-9, 10, 11, 12, 13-16 are the keys 1-9, 0, *,
    // #, A-D; other codes have no tone). The box reports each code once its tone has ended, in
    // the form given (kind 209 once its last code's tone has ended). Returns the clock time at
    // which the first tone starts; 0 when the box is unknown or unplugged.
    std::uint64_t sendKeyCodes(int box, const std::vector<std::uint8_t>& codes, KeyForm form);
    // The box's flag word, and its report by the box itself (kind 9, sub-kind 0xD1, no key).
    void setDiFlags(int box, std::uint32_t flags);
    void reportDiFlags(int box);
    void setOEData(int box, const std::vector<std::uint8_t>& data);  // up to 62 bytes
    // How the calls played from now on send caller identification: the FSK modulation and the
    // DTMF frame. By default Bell 202 and A<digits>C.
    void setCallerIdSignal(int box, FskModulation fsk, DtmfFrame dtmf);
    // The ringing of the calls played from now on (RingCadence in SimLineScript.h; by default
    // 2 s on, 4 s off, two rings). false, and nothing changes, when the box is unknown or
    // unplugged, a length is 0, the pause is shorter than kMinRingOffMs, the count is not
    // 1 to kMaxRings, or the longest call with these rings would last more than INT_MAX ms
    // (the most VelkSim_PlayCall reports).
    bool setRingCadence(int box, const RingCadence& cadence);
    // Plays a whole incoming call on the box's timeline from now on (rings, the caller's
    // identity, hang-up, the next-call delay) and returns it; nullopt when the box is unknown
    // or unplugged or the number is not 1 to 20 digits.
    std::optional<ScriptedCall> playCall(int box, const std::string& number, CallerIdForm form);
    // The call playing or played last since the box was plugged.
    std::optional<ScriptedCall> scriptedCall(int box) const;
    // The line as the box holds it: taken by the host or by the telephone set.
    bool lineOffHook(int box) const;

    // Sound: the sound-in stream, play requests, what is played.
    //
    // The record command (7) starts and stops the stream of packet pairs ("stcq", event byte,
    // key byte, 250 A-law bytes, twice) at 16 pairs a second of the library's clock; the box
    // holds 16 s of them for a host that does not read, and loses older ones. While a
    // playback is on (command 9) the box asks for a block every 64 ms with a status packet of
    // kind 9. What it receives on the sound-out pipe it keeps, and hears back on the line: the
    // line's own sound mixed with what is played is what the stream carries.
    // failNextRead(box, Pipe::SoundIn) fails a read of the stream.

    // The next packets the box makes carry these event and key bytes, one call per packet, in
    // the order given; the others carry 0 and 0.
    void queueSoundEvent(int box, std::uint8_t event, std::uint8_t key);
    // The packet packetsAhead after the next one the box makes goes out without its signature.
    void breakSoundSignature(int box, int packetsAhead);
    // Puts bytes of filler into the stream before the next packet, so that the stream no
    // longer starts a packet every 256 bytes.
    void shiftSoundStream(int box, std::uint32_t bytes);
    // true: the box goes quiet on the sound-in pipe, though it streams; false: it goes on at
    // its pace from now, with nothing owed for the quiet time.
    void setSoundPaused(int box, bool paused);
    // true: the stream runs as fast as the host reads it (benchmarks); false: at its pace.
    void setSoundFlatOut(int box, bool flatOut);
    // Replaces the line's own sound (SimLineSynth, what the line section plays); nullptr
    // brings it back.
    void setLineSound(int box, std::shared_ptr<LineSoundSource> source);

    // Everything the box received on the sound-out pipe, in order (the last 16 MiB).
    std::vector<std::uint8_t> playedSound(int box) const;
    bool soundStreaming(int box) const;
    bool playbackOn(int box) const;
    std::uint64_t soundPairsMade(int box) const;
    std::uint64_t soundPairsLost(int box) const;
    // For each play request the host took and answered: real microseconds from taking it off
    // the status pipe to the second packet of the answer on the sound-out pipe.
    std::vector<std::uint32_t> playAnswerTimesUs(int box) const;

    // Device: identity, flash and device number, echo.
    //
    // What the box tells about itself. The three 16-byte identities leave the box enciphered
    // with the device key of the library's key settings, as a real box's firmware sends them.
    struct Identity {
        std::array<std::uint8_t, 16> moduleNumber, manuSerial, adaptChar;
        std::uint8_t type, writingInfoCounter, temperature;
        std::array<std::uint8_t, 11> hspInfo;
        std::array<std::uint8_t, 5> spSum;
        std::array<std::uint16_t, 3> adcModValues;
        std::uint16_t adc01;
    };
    void setIdentity(int box, const Identity& identity);
    Identity identity(int box) const;
    // The result byte the box answers flash and device-number packets with (0 at first).
    void setFlashResult(int box, std::uint8_t result);
    // The flash packet of this number (0..3) is neither written nor answered; nullopt: none.
    void setUnansweredFlashPacket(int box, std::optional<int> packetNumber);
    // What the box's flash and device-number record hold; kept across unplugging.
    std::array<std::uint8_t, 240> flash(int box) const;
    std::array<std::uint8_t, 18> deviceNumberRecord(int box) const;
};

}  // namespace velk::sim
