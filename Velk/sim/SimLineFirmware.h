// The simulated box's firmware for the line: hook, incoming calls and caller number, dialling and
// call progress, keys, flag words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimLineScript.h"

namespace velk::sim {

class SimOutbox;

class SimLineFirmware {
public:
    using CallerIdForm = SimBus::CallerIdForm;
    using FskModulation = SimBus::FskModulation;
    using DtmfFrame = SimBus::DtmfFrame;
    using KeyForm = SimBus::KeyForm;
    using ScriptedCall = SimBus::ScriptedCall;
    using RingCadence = SimBus::RingCadence;

    // Bit 26 of the flag word: the box does not let the next call in yet.
    static constexpr std::uint32_t kNextCallHeld = 1u << 26;

    // A command reached the box; true when this part answered it.
    bool command(const Packet& command, SimOutbox& out);
    // Queues what is due by out.nowMs(); the clock time of the next event, if any.
    std::optional<std::uint64_t> pump(SimOutbox& out);
    void unplugged();

    // Controls (SimBus, under the box's lock).
    void setPhoneLifted(bool lifted, SimOutbox& out);
    void setToneCadence(std::vector<std::uint32_t> onOffMs, SimOutbox& out);
    void setCalledPickUp(std::optional<std::uint32_t> afterDialMs);
    // The clock time at which the first key sounds.
    std::uint64_t sendKeyCodes(const std::vector<std::uint8_t>& codes, KeyForm form,
                               SimOutbox& out);
    void setDiFlags(std::uint32_t flags) { diFlags_ = flags; }
    void reportDiFlags(SimOutbox& out);
    void setOEData(const std::vector<std::uint8_t>& data);
    // Schedules a whole incoming call from out.nowMs() on, in place of one still playing.
    // Nothing when the number is not 1 to kMaxCallerDigits digits.
    std::optional<ScriptedCall> playCall(const std::string& number, CallerIdForm form,
                                         SimOutbox& out);
    void setCallerIdSignal(FskModulation fsk, DtmfFrame dtmf);
    bool setRingCadence(const RingCadence& cadence);
    bool lineOffHook() const { return lineHeld_ || phoneLifted_; }

    // What the line carries, for its sound (SimLineSynth): the call, the 450 Hz tone and the
    // keys, as far back as the box still holds sound that the host has not read.
    const std::optional<ScriptedCall>& scriptedCall() const { return call_; }
    const std::vector<ToneSpan>& toneSpans() const { return toneSpans_; }
    const std::vector<KeyPress>& keyPresses() const { return keyPresses_; }

    static constexpr std::size_t kMaxCallerDigits = 20;

private:
    void startTones(std::uint64_t nowMs);
    void endToneSpan(std::uint64_t nowMs);
    void hookChanged(bool wasOffHook, std::uint64_t nowMs);
    std::optional<std::uint64_t> pumpTones(SimOutbox& out);
    std::optional<std::uint64_t> pumpCall(SimOutbox& out);
    static Packet flagsPacket(std::uint32_t flags);

    bool lineHeld_ = false;     // taken by the host's command
    bool phoneLifted_ = false;  // the telephone set is off hook
    std::uint32_t diFlags_ = 0;
    std::uint8_t nextCallDelay_ = 100;  // in 10 ms, as command 0x17 sets it
    std::vector<std::uint8_t> oeData_;

    std::vector<std::uint32_t> cadence_;  // alternating on and off lengths, from an on
    std::size_t cadenceStep_ = 0;
    std::uint64_t nextToneMs_ = 0;
    std::vector<ToneSpan> toneSpans_;  // oldest first; the last one may still be on

    std::vector<KeyPress> keyPresses_;  // oldest first
    std::uint64_t keysFreeMs_ = 0;      // when the last key's pause ends

    std::optional<std::uint32_t> calledPickUpMs_ = 2000;

    FskModulation fskModulation_ = FskModulation::Bell202;
    DtmfFrame dtmfFrame_ = DtmfFrame::AToC;
    RingCadence rings_;
    std::optional<ScriptedCall> call_;
    std::size_t nextCallEvent_ = 0;
};

}  // namespace velk::sim
