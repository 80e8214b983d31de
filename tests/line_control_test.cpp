// Taking the line and putting it back: the library's own view of the hook, the box's hook
// reports, and what is sent when.
#include <thread>

#include "LineFixture.h"
#include "Velk/line/LineControl.h"

namespace velk::test {
namespace {

class LineControl : public LineTest {};

TEST_F(LineControl, ATakeOrDropThatChangesNothingSendsNothing) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    EXPECT_EQ(h.PutDown(), 1);
    EXPECT_EQ(h.PutDownEst(3), 1);
    EXPECT_TRUE(bus().commands(box).empty());

    EXPECT_EQ(h.PickUp(), 1);
    EXPECT_EQ(h.PickUp(), 1);
    EXPECT_EQ(h.PickUpEst(1), 1);
    EXPECT_EQ(bus().commands(box).size(), 1u);

    // The box's own report counts as much as a command: the telephone set lifted on a line
    // the library had put down.
    EXPECT_EQ(h.PutDown(), 1);
    bus().setPhoneLifted(box, true);
    waitForReader(box);
    EXPECT_EQ(h.CheckPutDown(), 1);
    EXPECT_EQ(h.PickUp(), 1);
    EXPECT_EQ(bus().commands(box).size(), 2u);
}

// The box reports the hook after a take or drop, and when its telephone set is lifted or put
// back; the library's bits follow.
TEST_F(LineControl, HookReportsOfTheBoxSetTheHookQueries) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    struct Step {
        const char* what;
        std::function<void()> act;
        int offHook;
        int pickUpMode;
        int phone;
    };
    const Step steps[] = {
        {"fresh device", [] {}, 0, 0, 0},
        {"PickUp", [&] { EXPECT_EQ(h.PickUp(), 1); }, 1, 2, 1},
        {"PutDown", [&] { EXPECT_EQ(h.PutDown(), 1); }, 0, 0, 0},
        {"telephone lifted", [&] { bus().setPhoneLifted(box, true); }, 1, 1, 1},
        {"telephone put back", [&] { bus().setPhoneLifted(box, false); }, 0, 0, 0},
        {"PickUpEst with mode 1", [&] { EXPECT_EQ(h.PickUpEst(1), 1); }, 1, 1, 1},
        {"telephone lifted and put back while the line is held",
         [&] {
             bus().setPhoneLifted(box, true);
             bus().setPhoneLifted(box, false);
         },
         1, 1, 0},
        {"PutDownEst", [&] { EXPECT_EQ(h.PutDownEst(0), 1); }, 0, 0, 0},
    };
    for (const Step& step : steps) {
        step.act();
        waitForReader(box);
        EXPECT_EQ(h.CheckPutDown(), step.offHook) << step.what;
        EXPECT_EQ(h.LinePickUpMode(), step.pickUpMode) << step.what;
        EXPECT_EQ(h.ReadPhoneStatus(), step.phone) << step.what;
        EXPECT_EQ(h.CheckPhone_PutDown(), step.phone) << step.what;
        EXPECT_EQ(h.CheckPutDownInEstimate(), step.phone) << step.what;
        EXPECT_EQ(bus().lineOffHook(box), step.offHook == 1) << step.what;
    }
}

// What the library changes itself, before the command goes out, whatever the box answers.
TEST_F(LineControl, TheLibrarysOwnHookChangesStandWhenTheCommandFails) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    // Answers without hook reports, so that only the library's own changes show.
    bus().setAnswer(box, 3, packetOf({1, 3}));
    bus().setAnswer(box, 4, std::nullopt);

    EXPECT_EQ(h.PickUp(), -3);
    EXPECT_EQ(h.CheckPutDown(), 1);
    bus().inject(box, packetOf({1}));  // completes the command that timed out
    ASSERT_TRUE(eventually([&] { return (h.GetTelStatus() & TS_BUSY) == 0; }));
    EXPECT_EQ(h.PickUp(), 1);
    EXPECT_EQ(bus().commands(box).size(), 1u);

    // PutDown leaves the phone bit; PutDownEst 0 sends the same packet and clears it. Neither
    // touches the pick-up mode bits: only the box's reports change them.
    constexpr std::uint32_t kModes = TS_PICKUP_MODE1 | TS_PICKUP_MODE2;
    h.SetTelStatus(TS_OFFHOOK | TS_PHONE | kModes);
    EXPECT_EQ(h.PutDown(), 1);
    EXPECT_EQ(h.CheckPutDown(), 0);
    EXPECT_EQ(h.ReadPhoneStatus(), 1);
    EXPECT_EQ(h.GetTelStatus() & kModes, kModes);
    h.SetTelStatus(TS_OFFHOOK | TS_PHONE | kModes);
    EXPECT_EQ(h.PutDownEst(0), 1);
    EXPECT_EQ(h.ReadPhoneStatus(), 0);
    EXPECT_EQ(h.GetTelStatus() & kModes, kModes);
    const auto sent = bus().commands(box);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].bytes, sent[2].bytes);

    // A take whose hand-over is refused keeps the bit too: no writer runs after the close.
    h.ExistUSB_IO();
    h.SetTelStatus(0);
    transport::clearBits(slot(0), TS_NOT_CONNECTED);
    EXPECT_EQ(h.PickUp(), -2);
    EXPECT_EQ(h.CheckPutDown(), 1);
    EXPECT_EQ(h.LinePickUpMode(), 2);
    EXPECT_EQ(h.PickUp(), 1);
}

// Two callers take (or drop) the line at once: the second runs whole while the first holds
// between reading the hook and changing it, and still only one command goes out.
TEST_F(LineControl, OfTwoCallersChangingTheHookAtOnceOneSends) {
    CHusb_IO h(0);
    const int box = plugAndOpen(h);
    using Op = std::function<int(CHusb_IO&)>;
    struct Probe {
        CHusb_IO* handle;
        Op op;
        int secondResult = 0;
        bool ran = false;
    } probe{&h, {}};
    struct Uninstall {
        ~Uninstall() { line::setHookChangeProbeForTests(nullptr, nullptr); }
    } uninstall;
    line::setHookChangeProbeForTests(
        [](void* context) {
            auto* p = static_cast<Probe*>(context);
            if (!p->ran) {
                p->ran = true;
                // The same handle: a second one would close the device as it goes.
                std::thread([p] { p->secondResult = p->op(*p->handle); }).join();
            }
        },
        &probe);
    struct Race {
        const char* what;
        Op op;
        int offHookAfter;
    };
    const Race races[] = {
        {"PickUp", [](CHusb_IO& d) { return d.PickUp(); }, 1},
        {"PutDown", [](CHusb_IO& d) { return d.PutDown(); }, 0},
        {"PickUpEst", [](CHusb_IO& d) { return d.PickUpEst(1); }, 1},
        {"PutDownEst", [](CHusb_IO& d) { return d.PutDownEst(1); }, 0},
    };
    for (const Race& r : races) {
        probe = Probe{&h, r.op};
        const std::size_t before = bus().commands(box).size();
        EXPECT_EQ(r.op(h), 1) << r.what;
        EXPECT_TRUE(probe.ran) << r.what;
        EXPECT_EQ(probe.secondResult, 1) << r.what;
        EXPECT_EQ(sentSince(box, before).size(), 1u) << r.what;
        EXPECT_EQ(h.CheckPutDown(), r.offHookAfter) << r.what;
    }
}

}  // namespace
}  // namespace velk::test
