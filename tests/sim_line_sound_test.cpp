// The simulated line's own sound in a recording made through the library: silence where the line
// is quiet, and sound exactly where the scripted call, the tone cadence and the keys put their
// signals.
#include <algorithm>
#include <functional>

#include "LineSoundSpans.h"
#include "SoundFixture.h"
#include "Velk/sim/SimLineScript.h"

namespace velk::test {
namespace {

using Form = SimBus::CallerIdForm;

class LineSoundTest : public SoundTest {
protected:
    // The spans where the line sounds, as clock times, and when the recording may stop.
    std::vector<Span> soundMs;
    std::uint64_t untilMs = 0;

    void addCall(const SimBus::ScriptedCall& call) {
        addCallSound(call, soundMs);
        for (const auto& e : call.events) {
            // The case lasts until the box has reported all of its call: the hang-up's flag
            // word, reported seconds after the last ring, completes whatever command is
            // outstanding and would end one of the next case's commands before it was sent.
            untilMs = std::max(untilMs, std::max(e.startMs + e.durationMs, e.reportMs) + 500);
        }
    }
};

TEST_F(LineSoundTest, SoundsExactlyWhereItsSignalsAre) {
    struct Case {
        const char* name;
        std::function<void()> play;
    };
    const Case cases[] = {
        {"scripted call, FSK",
         [&] { addCall(*bus().playCall(box, "5551234567", Form::Multiple)); }},
        {"scripted call, DTMF", [&] { addCall(*bus().playCall(box, "5551234567", Form::Dtmf)); }},
        // Off hook the 450 Hz tone sounds in the cadence's on spans; it stops with the hook,
        // at whatever moment the line goes back (meant: in the middle of the fifth burst).
        {"busy tone",
         [&] {
             bus().setToneCadence(box, {350, 350});
             ASSERT_EQ(handle.PickUp(), 1);
             const std::uint64_t offHook = commandTime(box, 4);
             waitForClock(offHook + 4 * 700 + 175);
             ASSERT_EQ(handle.PutDown(), 1);
             const std::uint64_t onHook = commandTime(box, 3);
             for (std::uint64_t on = offHook; on < onHook; on += 700) {
                 soundMs.push_back({on, std::min(on + 350, onHook)});
             }
             untilMs = onHook + 500;
         }},
        // Keys follow those still sounding; code 0 is no key and sounds nothing.
        {"keys",
         [&] {
             const std::uint64_t first = bus().sendKeyCodes(box, {1, 0}, SimBus::KeyForm::Single);
             bus().sendKeyCodes(box, {12, 16}, SimBus::KeyForm::Triple);
             for (std::uint64_t slot : {0, 2, 3}) {
                 const std::uint64_t at = first + slot * sim::kDtmfCharacterMs;
                 soundMs.push_back({at, at + sim::kDtmfToneMs});
             }
             untilMs = first + 4 * sim::kDtmfCharacterMs + 500;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soundMs.clear();
        untilMs = 0;
        const std::string file = path("line.wav");
        ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
        const std::uint64_t startMs = commandTime(box, 7);
        c.play();
        const auto bytes = static_cast<std::int32_t>((untilMs - startMs) * kSamplesPerMs);
        recordAtLeast(bytes);
        ASSERT_GE(handle.StopReadSound(), 48 + bytes);
        ASSERT_EQ(bus().soundPairsLost(box), 0u);

        const Bytes recorded = readFile(file);
        expectSoundExactlyAt(Bytes(recorded.begin() + 48, recorded.end()), soundMs, startMs);
    }
}

}  // namespace
}  // namespace velk::test
