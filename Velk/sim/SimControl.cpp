/*
 * Turns plain C integers and pointers into calls on the one SimBus instance, which holds all the
 * boxes' state; nothing is kept here. Plugging yields the box id that the other calls take. Calls
 * that report success check their arguments first and return 0 without touching the bus when these
 * are bad, while unplugging, replugging and withholding pass straight through.
 */
#include "Velk/sim/SimControl.h"

#include <cstring>

#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimLineScript.h"

using velk::sim::SimBus;

int VelkSim_Plug(int device) {
    return SimBus::instance().plug(device);
}

void VelkSim_Unplug(int box) {
    SimBus::instance().unplug(box);
}

void VelkSim_Replug(int box) {
    SimBus::instance().replug(box);
}

int VelkSim_InjectStatus(int box, const unsigned char* packet64) {
    if (packet64 == nullptr || !SimBus::instance().isPlugged(box)) {
        return 0;
    }
    // The caller's buffer must hold a whole packet, as packet.size() bytes are read from it
    // whatever it contains.
    velk::sim::Packet packet{};
    std::memcpy(packet.data(), packet64, packet.size());
    SimBus::instance().inject(box, packet);
    return 1;
}

void VelkSim_WithholdAnswers(int box, int withhold) {
    SimBus::instance().setWithholdAnswers(box, withhold != 0);
}

int VelkSim_PlayCall(int box, const char* number, int form) {
    using Form = SimBus::CallerIdForm;
    // The range is checked on the plain int, before the cast, so no value outside the enumeration
    // reaches the bus. This relies on Single and Failed being the lowest and highest forms: a form
    // added after Failed would be refused here until the bound moves.
    if (number == nullptr || form < static_cast<int>(Form::Single) ||
        form > static_cast<int>(Form::Failed)) {
        return 0;
    }
    const auto call = SimBus::instance().playCall(box, number, static_cast<Form>(form));
    // From the call's first signal, which starts as it is played: the ring cadences the box
    // takes keep this within an int.
    return call ? static_cast<int>(call->endMs() - call->events.front().startMs) : 0;
}

int VelkSim_SetCallerIdSignal(int box, int fsk, int dtmf) {
    using Fsk = SimBus::FskModulation;
    using Frame = SimBus::DtmfFrame;
    // Both values must be in range before either is applied, so a bad dtmf leaves the fsk setting
    // as it was too.
    const bool known = fsk >= static_cast<int>(Fsk::Bell202) && fsk <= static_cast<int>(Fsk::V23) &&
                       dtmf >= static_cast<int>(Frame::AToC) &&
                       dtmf <= static_cast<int>(Frame::ToHash);
    if (!known || !SimBus::instance().isPlugged(box)) {
        return 0;
    }
    SimBus::instance().setCallerIdSignal(box, static_cast<Fsk>(fsk), static_cast<Frame>(dtmf));
    return 1;
}

int VelkSim_SetRingCadence(int box, int onMs, int offMs, int count) {
    if (onMs <= 0 || offMs <= 0 || count <= 0) {
        return 0;
    }
    // The signs were checked above because these casts would turn -1 into 4294967295, a huge
    // length instead of an error. The limits on pause, count and total length are left to the bus,
    // whose refusal becomes 0.
    const SimBus::RingCadence cadence{static_cast<std::uint32_t>(onMs),
                                      static_cast<std::uint32_t>(offMs),
                                      static_cast<std::uint32_t>(count)};
    return SimBus::instance().setRingCadence(box, cadence) ? 1 : 0;
}
