// The library's poll that a change can wake: it ends at the change, and its outcome is the one
// the plain poll would have had.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Fixture.h"
#include "Velk/platform/Clock.h"
#include "Velk/transport/DeviceSlot.h"
#include "Velk/transport/StatusDecoder.h"
#include "Velk/transport/Workers.h"

namespace velk::test {
namespace {

using platform::Clock;

TEST(WokenPoll, EndsAtTheChangeAndKeepsThePollLimit) {
    // 1000 clock ms a real ms: a sleep that is not cut short lasts 1000 s of clock, 1 s real,
    // which leaves the changer below a whole second to run on a loaded machine.
    Clock::setSpeed(1000);
    constexpr std::uint32_t kSleepMs = 1000000;
    constexpr int kLimit = 2;
    struct Case {
        int changeDuringSleep;
        bool done;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
        platform::WakeSignal wake;
        std::atomic<bool> changed{false};
        std::atomic<int> sleeps{0};
        std::thread changer;
        Clock::setSleepHook([&](std::uint32_t) {
            if (sleeps.fetch_add(1) + 1 == c.changeDuringSleep) {
                // Made while the poll sleeps: the other thread waits a moment of real time.
                changer = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    changed.store(true);
                    wake.notify();
                });
            }
        });
        const std::uint64_t start = Clock::nowMs();
        EXPECT_EQ(platform::pollUntil(
                      kSleepMs, kLimit, [&] { return changed.load(); }, wake),
                  c.done)
            << "change during sleep " << c.changeDuringSleep;
        const std::uint64_t took = Clock::nowMs() - start;
        Clock::setSleepHook({});
        changer.join();
        EXPECT_EQ(sleeps.load(), c.changeDuringSleep);
        // Every sleep before the change ran out; the one with the change ended at it.
        EXPECT_LT(took, kSleepMs * static_cast<std::uint64_t>(c.changeDuringSleep));
    }
    Clock::setSpeed(1);
}

// A sound worker waiting within its job goes on at the wake of whoever made its work ready,
// sound event or device-wide: its own recheck is far too slow to stand in for a lost wake. The
// box's play request, dozens a second per box, is the event the player waits for most.
TEST(SoundWorkWait, EndsAtEitherWakeNotAtItsRecheck) {
    constexpr std::uint32_t kRecheckMs = 1000000;
    static std::atomic<bool> ready{false};
    struct Case {
        const char* wake;
        void (*call)(transport::DeviceSlot&);
    };
    const Case cases[] = {
        {"wakeSoundWorkers",
         [](transport::DeviceSlot& s) {
             ready.store(true);
             transport::wakeSoundWorkers(s);
         }},
        {"wakeWorkers",
         [](transport::DeviceSlot& s) {
             ready.store(true);
             transport::wakeWorkers(s);
         }},
        {"the box's play request", [](transport::DeviceSlot& s) {
             const std::uint8_t request[transport::kPacketSize] = {transport::KIND_PLAY_REQUEST};
             transport::decodeStatusPacket(s, request);
         }}};
    transport::DeviceSlot& s = *transport::findSlot(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wake);
        ready.store(false);
        s.sound.playRequest.store(0);
        std::atomic<bool> waiting{false};
        std::atomic<bool> done{false};
        Clock::setSleepHook([&](std::uint32_t) { waiting.store(true); });
        std::thread worker([&] {
            transport::waitForWork(s, kRecheckMs,
                                   [&] { return ready.load() || s.sound.playRequest.load() == 1; });
            done.store(true);
        });
        ASSERT_TRUE(eventually([&] { return waiting.load(); }));
        // Past the worker's last look before it waits, as a play request comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.call(s);
        EXPECT_TRUE(eventually([&] { return done.load(); }));
        s.soundWake.notify();  // a worker that missed its wake goes, so that it can be joined
        worker.join();
        Clock::setSleepHook({});
    }
    s.sound.playRequest.store(0);
}

}  // namespace
}  // namespace velk::test
