// What the line tests share: a fast clock, and a way to know the reader has decoded everything
// the box sent so far.
#pragma once

#include <string>

#include "Fixture.h"
#include "Velk/sim/SimLineScript.h"

namespace velk::test {

class LineTest : public DeviceTest {
protected:
    // Long waits of the box (rings, delays, time-outs) cost little, while a box answering
    // within a limit of 30 polls still has 75 ms of real time on a loaded machine.
    static constexpr std::uint32_t kSpeed = 40;
    LineTest() : DeviceTest(kSpeed) {}

    // The status pipe is read in order: once a marker sent after everything else is decoded,
    // so is everything before it. The marker (kind 6) sets a bit that only it sets.
    void waitForReader(int box, int device = 0) {
        bus().inject(box, packetOf({6}));
        ASSERT_TRUE(eventually([&] { return transport::hasBits(slot(device), TS_EVENT_06); }));
        transport::clearBits(slot(device), TS_EVENT_06);
    }

    // Waits until the box has sent everything due up to clock time ms, and the reader has
    // decoded it.
    void playUntil(int box, std::uint64_t ms) {
        waitForClock(ms + 1);
        waitForReader(box);
    }

    // Commands the box received since `from`, byte for byte.
    std::vector<Packet> sentSince(int box, std::size_t from) {
        std::vector<Packet> sent;
        const auto all = bus().commands(box);
        for (std::size_t i = from; i < all.size(); ++i) {
            sent.push_back(all[i].bytes);
        }
        return sent;
    }
};

}  // namespace velk::test
