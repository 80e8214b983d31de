// The SimBus controls of the simulated line.
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimHub.h"
#include "Velk/sim/SimLineScript.h"

namespace velk::sim {
namespace {

// Runs action(line firmware, outbox) under the box's lock; fallback when there is no box or it
// is unplugged.
template <typename Result, typename Action>
Result onLine(int id, Result fallback, Action action) {
    // The shared pointer keeps the box alive through the action, even if the hub is reset
    // meanwhile.
    const std::shared_ptr<SimBox> box = SimHub::instance().box(id);
    if (!box || !box->isPlugged()) {
        return fallback;
    }
    return box->withFirmware(
        [&](SimFirmware& firmware, SimOutbox& out) { return action(firmware.line, out); });
}

template <typename Action>
void onLine(int id, Action action) {
    // The true only gives Result a type and is discarded, so a control without a plugged box
    // silently does nothing.
    onLine(id, true, [&](SimLineFirmware& line, SimOutbox& out) {
        action(line, out);
        return true;
    });
}

}  // namespace

void SimBus::setPhoneLifted(int box, bool lifted) {
    onLine(box, [&](SimLineFirmware& line, SimOutbox& out) { line.setPhoneLifted(lifted, out); });
}

// Zero lengths are dropped before on and off are assigned: {300, 0, 200} plays as 300 ms on, 200
// ms off. An empty list ends the tone.
void SimBus::setToneCadence(int box, const std::vector<std::uint32_t>& onOffMs) {
    onLine(box, [&](SimLineFirmware& line, SimOutbox& out) { line.setToneCadence(onOffMs, out); });
}

// Read when a dial command arrives, so a change affects later dials only; nullopt means no pick-up
// report.
void SimBus::setCalledPickUp(int box, std::optional<std::uint32_t> afterDialMs) {
    onLine(box, [&](SimLineFirmware& line, SimOutbox&) { line.setCalledPickUp(afterDialMs); });
}

// Keys queue behind those still sounding: two codes sent at 1000 return 1000 and hold the line
// until 1280, which a call at 1100 then returns.
std::uint64_t SimBus::sendKeyCodes(int box, const std::vector<std::uint8_t>& codes, KeyForm form) {
    return onLine(box, std::uint64_t{0}, [&](SimLineFirmware& line, SimOutbox& out) {
        return line.sendKeyCodes(codes, form, out);
    });
}

// Replaces the whole word, kNextCallHeld included, and sends no packet.
void SimBus::setDiFlags(int box, std::uint32_t flags) {
    onLine(box, [&](SimLineFirmware& line, SimOutbox&) { line.setDiFlags(flags); });
}

void SimBus::reportDiFlags(int box) {
    onLine(box, [&](SimLineFirmware& line, SimOutbox& out) { line.reportDiFlags(out); });
}

// Keeps the first 62 bytes at most, for the host to fetch by command 0x28.
void SimBus::setOEData(int box, const std::vector<std::uint8_t>& data) {
    onLine(box, [&](SimLineFirmware& line, SimOutbox&) { line.setOEData(data); });
}

// playCall copies these settings, so a call already scheduled keeps its own.
void SimBus::setCallerIdSignal(int box, FskModulation fsk, DtmfFrame dtmf) {
    onLine(box, [&](SimLineFirmware& line, SimOutbox&) { line.setCallerIdSignal(fsk, dtmf); });
}

// A refused cadence leaves the previous one in force.
bool SimBus::setRingCadence(int box, const RingCadence& cadence) {
    return onLine(box, false,
                  [&](SimLineFirmware& line, SimOutbox&) { return line.setRingCadence(cadence); });
}

// An invalid number leaves a call still playing untouched. With the defaults, a Single call played
// at 0 rings at 0 and 6000, starts its identification at 2500 and hangs up at 12000.
std::optional<SimBus::ScriptedCall> SimBus::playCall(int box, const std::string& number,
                                                     CallerIdForm form) {
    return onLine(box, std::optional<ScriptedCall>{}, [&](SimLineFirmware& line, SimOutbox& out) {
        return line.playCall(number, form, out);
    });
}

std::optional<SimBus::ScriptedCall> SimBus::scriptedCall(int box) const {
    // The lambda returns by value, so the call is copied under the box's lock.
    return onLine(box, std::optional<ScriptedCall>{},
                  [](SimLineFirmware& line, SimOutbox&) { return line.scriptedCall(); });
}

bool SimBus::lineOffHook(int box) const {
    return onLine(box, false, [](SimLineFirmware& line, SimOutbox&) { return line.lineOffHook(); });
}

}  // namespace velk::sim
