// The library's poll that a change can wake: it ends at the change, and its outcome is the one
// the plain poll would have had.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Velk/platform/Clock.h"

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

}  // namespace
}  // namespace velk::test
