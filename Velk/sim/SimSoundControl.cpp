// The controls and observations of the simulated box's sound streams (SimBus, sound section).
#include <memory>

#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimFirmware.h"
#include "Velk/sim/SimHub.h"

namespace velk::sim {
namespace {

// Runs action(sound part, clock now) under the box's lock, if the box exists; otherwise the
// call is harmless and gives fallback.
template <typename Result, typename Action>
Result onSound(int id, Result fallback, Action action) {
    // The shared pointer keeps the box alive until the call is over, even if the hub lets go of it
    // meanwhile.
    const std::shared_ptr<SimBox> box = SimHub::instance().box(id);
    if (!box) {
        return fallback;
    }
    return box->withFirmware(
        [&](SimFirmware& firmware, SimOutbox& out) { return action(firmware.sound, out.nowMs()); });
}

}  // namespace

void SimBus::queueSoundEvent(int box, std::uint8_t event, std::uint8_t key) {
    // The 0 only gives onSound a result type and is dropped, so a call for a box that does not
    // exist goes unreported.
    onSound(box, 0, [&](SimSoundFirmware& sound, std::uint64_t) {
        sound.queueEvent(event, key);
        return 0;
    });
}

// Counts from the next packet to be made, not the next to be read: 0 damages that one, and a
// negative number counts as 0.
void SimBus::breakSoundSignature(int box, int packetsAhead) {
    onSound(box, 0, [&](SimSoundFirmware& sound, std::uint64_t) {
        sound.breakSignature(packetsAhead);
        return 0;
    });
}

// The extra bytes queue behind the pairs already waiting, so only pairs made later are displaced,
// until the queue is emptied.
void SimBus::shiftSoundStream(int box, std::uint32_t bytes) {
    onSound(box, 0, [&](SimSoundFirmware& sound, std::uint64_t) {
        sound.shiftStream(bytes);
        return 0;
    });
}

// Ending a pause restarts the pace at nowMs, so pairs that would have come due meanwhile are
// neither made nor counted as lost.
void SimBus::setSoundPaused(int box, bool paused) {
    onSound(box, 0, [&](SimSoundFirmware& sound, std::uint64_t nowMs) {
        sound.setPaused(paused, nowMs);
        return 0;
    });
}

void SimBus::setSoundFlatOut(int box, bool flatOut) {
    onSound(box, 0, [&](SimSoundFirmware& sound, std::uint64_t nowMs) {
        sound.setFlatOut(flatOut, nowMs);
        return 0;
    });
}

// A null source brings back the line's own sound.
void SimBus::setLineSound(int box, std::shared_ptr<LineSoundSource> source) {
    onSound(box, 0, [&](SimSoundFirmware& sound, std::uint64_t) {
        sound.setLineSound(std::move(source));
        return 0;
    });
}

std::vector<std::uint8_t> SimBus::playedSound(int box) const {
    return onSound(box, std::vector<std::uint8_t>{},
                   [](SimSoundFirmware& sound, std::uint64_t) { return sound.played(); });
}

bool SimBus::soundStreaming(int box) const {
    return onSound(box, false,
                   [](SimSoundFirmware& sound, std::uint64_t) { return sound.streaming(); });
}

bool SimBus::playbackOn(int box) const {
    return onSound(box, false,
                   [](SimSoundFirmware& sound, std::uint64_t) { return sound.playbackOn(); });
}

std::uint64_t SimBus::soundPairsMade(int box) const {
    return onSound(box, std::uint64_t{0},
                   [](SimSoundFirmware& sound, std::uint64_t) { return sound.pairsMade(); });
}

// Losses are counted when a read makes the due pairs, so the number stands still while the host
// does not read.
std::uint64_t SimBus::soundPairsLost(int box) const {
    return onSound(box, std::uint64_t{0},
                   [](SimSoundFirmware& sound, std::uint64_t) { return sound.pairsLost(); });
}

std::vector<std::uint32_t> SimBus::playAnswerTimesUs(int box) const {
    // The firmware returns a reference, but the lambda's deduced return type drops it, so the list
    // is copied before the lock is released.
    return onSound(box, std::vector<std::uint32_t>{}, [](SimSoundFirmware& sound, std::uint64_t) {
        return sound.playAnswerTimesUs();
    });
}

}  // namespace velk::sim
