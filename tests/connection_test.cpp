// Finding the box, opening and re-opening its pipes, and what the status word says meanwhile.
#include <cstring>

#include "Fixture.h"
#include "Velk/transport/DeviceSearch.h"

namespace velk::test {
namespace {

using transport::DeviceSlot;

class ConnectionTest : public DeviceTest {};

// Races the workers' pipe opens against InitialUSB_IO's 455 ms bound: real time.
class OpeningTest : public DeviceTest {
protected:
    OpeningTest() : DeviceTest(1) {}
};

TEST_F(OpeningTest, WithTheBoxAbsentOpeningWaitsItsThirteenPollsAndSettlesNotConnected) {
    CHusb_IO handle(0);
    SleepCounter waits;
    waits.install("", 35);
    EXPECT_EQ(handle.InitialUSB_IO(), 1);
    EXPECT_EQ(waits.count.load(), 13);

    const unsigned status = static_cast<unsigned>(handle.GetTelStatus());
    EXPECT_EQ(status & (TS_NOT_CONNECTED | TS_PROBED | TS_INIT_DONE),
              TS_NOT_CONNECTED | TS_PROBED | TS_INIT_DONE);
    handle.IfNotCompleteInitUSB();
    EXPECT_EQ(handle.IfConnectUSB(), 1);
    EXPECT_EQ(slot(0).pipesOpen.load(), 0u);
    EXPECT_EQ(slot(0).readerOnline.load(), 0);
}

TEST_F(OpeningTest, WithTheBoxPresentOpeningReturnsAsSoonAsTheFourthPipeIsOpen) {
    CHusb_IO handle(0);
    // The box comes during the third poll of the open wait, and its pipes are all open before
    // that poll ends: the check after it ends the wait.
    std::atomic<int> polls{0};
    std::atomic<int> box{-1};
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms != 35 || !std::string(platform::currentThreadName()).empty() ||
            polls.fetch_add(1) + 1 != 3) {
            return;
        }
        box.store(bus().plug(0));
        EXPECT_TRUE(eventually([] { return slot(0).pipesOpen.load() == 4; }));
    });
    EXPECT_EQ(handle.InitialUSB_IO(), 1);
    platform::Clock::setSleepHook({});
    EXPECT_EQ(polls.load(), 3);
    EXPECT_EQ(handle.IfConnectUSB(), 0);
    EXPECT_EQ(static_cast<unsigned>(handle.GetTelStatus()),
              TS_INIT_DONE | TS_PROBED | TS_LINK_CHANGED);
    EXPECT_EQ(slot(0).pipesOpen.load(), 4u);
    for (Pipe pipe : {Pipe::Status, Pipe::Command, Pipe::SoundIn, Pipe::SoundOut}) {
        EXPECT_EQ(bus().opens(box.load(), pipe), 1);
    }
}

TEST_F(ConnectionTest, WithoutABoxOnlyTheReaderTriesAndABoxPluggedLaterConnectsByItself) {
    CHusb_IO handle(0);
    // The reader's pauses between attempts, with the probed bit as each pause begins.
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, bool>> pauses;
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (std::string(platform::currentThreadName()) == "QXDrv0") {
            std::lock_guard<std::mutex> guard(lock);
            pauses.emplace_back(ms, (slot(0).telStatus.load() & TS_PROBED) != 0);
        }
    });
    handle.InitialUSB_IO();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(lock);
        return pauses.size() >= 7;
    }));
    platform::Clock::setSleepHook({});
    // 10 ms after each of the first four failures, 100 ms after every later one; the bit comes
    // after the pause that follows the second failure.
    using Pauses = std::vector<std::pair<std::uint32_t, bool>>;
    const Pauses expected = {{10, false}, {10, false}, {10, true}, {10, true},
                             {100, true}, {100, true}, {100, true}};
    EXPECT_EQ(Pauses(pauses.begin(), pauses.begin() + 7), expected);
    EXPECT_EQ(handle.IfConnectUSB(), 1);
    // The other workers wait for the reader and never even look for the box.
    EXPECT_EQ(bus().enumeratingThreads(), std::set<std::string>{"QXDrv0"});

    const int box = bus().plug(0);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    EXPECT_EQ(bus().opens(box, Pipe::Command), 1);
    EXPECT_EQ(bus().opens(box, Pipe::SoundIn), 1);
    EXPECT_EQ(bus().opens(box, Pipe::SoundOut), 1);
    EXPECT_EQ(slot(0).pipesOpen.load(), 4u);
}

TEST_F(ConnectionTest, UnpluggingLosesTheConnectionShowsOneNoticeAndReplugReconnects) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    // Acknowledge the link change of the first connection.
    handle.SetTelStatus(handle.GetTelStatus() & ~static_cast<int>(TS_LINK_CHANGED));
    ASSERT_NE(handle.GetTelStatus() & TS_PROBED, 0);

    // The reader's pause after the loss: the connection is already marked lost, the other
    // workers keep their pipes until it ends.
    struct Pause {
        std::uint32_t status;
        std::uint8_t online;
        std::uint8_t commandPipeLost;
        std::uint32_t pipesOpen;
    };
    std::mutex lock;
    std::vector<Pause> pauses;
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms == 500 && std::string(platform::currentThreadName()) == "QXDrv0") {
            const transport::DeviceSlot& s = slot(0);
            std::lock_guard<std::mutex> guard(lock);
            pauses.push_back({s.telStatus.load(), s.readerOnline.load(), s.commandPipeLost.load(),
                              s.pipesOpen.load()});
        }
    });
    bus().unplug(box);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 1; }));
    ASSERT_TRUE(eventually([&] { return slot(0).pipesOpen.load() == 0; }));
    platform::Clock::setSleepHook({});
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].status & (TS_PROBED | TS_NOT_CONNECTED | TS_LINK_LOST | TS_LINK_CHANGED),
              TS_NOT_CONNECTED | TS_LINK_LOST | TS_LINK_CHANGED);
    EXPECT_EQ(pauses[0].online, 0);
    EXPECT_EQ(pauses[0].commandPipeLost, 0);
    EXPECT_EQ(pauses[0].pipesOpen, 4u);
    EXPECT_EQ(handle.GetTelStatus() & (TS_LINK_LOST | TS_LINK_CHANGED),
              static_cast<int>(TS_LINK_LOST | TS_LINK_CHANGED));
    // After the pause the other workers drop their pipes and wait for the reader.
    ASSERT_TRUE(eventually([&] { return bus().openHandles(box) == 0; }));
    EXPECT_EQ(slot(0).commandPipeLost.load(), 1);
    EXPECT_EQ(slot(0).recordPipeLost.load(), 1);
    EXPECT_EQ(slot(0).playPipeLost.load(), 1);
    EXPECT_GE(bus().pipeResets(box, Pipe::Status), 1);

    ASSERT_TRUE(eventually([&] { return notices().size() == 1; }));
    EXPECT_NE(notices()[0].find("QX(1)"), std::string::npos);
    SleepCounter watcherTurns;
    watcherTurns.install("QXWatch", 500);
    ASSERT_TRUE(eventually([&] { return watcherTurns.count.load() >= 3; }));
    EXPECT_EQ(notices().size(), 1u);
    platform::Clock::setSleepHook({});

    bus().replug(box);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    EXPECT_EQ(handle.GetTelStatus() & TS_LINK_LOST, 0);
    EXPECT_EQ(bus().opens(box, Pipe::Command), 2);
}

TEST_F(ConnectionTest, NoNoticeWhileARecordingStreams) {
    CHusb_IO handle(1);
    const int box = plugAndOpen(handle);
    slot(1).linkNotice.fetch_or(0x2);

    bus().unplug(box);
    ASSERT_TRUE(eventually([&] { return slot(1).pipesOpen.load() == 0; }));
    // The pending notice is dropped on the watcher's next turn.
    ASSERT_TRUE(eventually([&] { return (slot(1).linkNotice.load() & 0x1) == 0; }));
    SleepCounter watcherTurns;
    watcherTurns.install("QXWatch", 500);
    ASSERT_TRUE(eventually([&] { return watcherTurns.count.load() >= 2; }));
    EXPECT_TRUE(notices().empty());
}

TEST_F(ConnectionTest, ABoxThatRefusesTheProbeIsNeverConnectedAndTheWaitForItIsBounded) {
    CHusb_IO handle(0);
    const int box = bus().plug(0);
    bus().setProbeFails(box, true);
    handle.InitialUSB_IO();
    ASSERT_TRUE(eventually([&] { return bus().opens(box, Pipe::Status) >= 20; }));

    SleepCounter polls;
    polls.install("", 10);
    handle.IfNotCompleteInitUSB();
    EXPECT_EQ(polls.count.load(), 501);
    EXPECT_EQ(handle.GetTelStatus() & TS_PROBED, 0);
    EXPECT_EQ(handle.IfConnectUSB(), 1);
    EXPECT_EQ(bus().opens(box, Pipe::Command), 0);
}

TEST_F(ConnectionTest, AnInterfaceThatCannotBeOpenedIsSkipped) {
    CHusb_IO handle(0);
    const int broken = bus().plug(0);
    bus().setOpenable(broken, false);
    const int good = plugAndOpen(handle);
    EXPECT_EQ(bus().opens(good, Pipe::Status), 1);
    EXPECT_EQ(bus().opens(broken, Pipe::Status), 0);
}

TEST_F(ConnectionTest, OfTwoBoxesUnderOneNumberTheFirstIsUsedAndTheOtherIgnored) {
    CHusb_IO handle(0);
    const int first = bus().plug(0);
    const int second = bus().plug(0);
    handle.InitialUSB_IO();
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    for (Pipe pipe : {Pipe::Status, Pipe::Command, Pipe::SoundIn, Pipe::SoundOut}) {
        EXPECT_EQ(bus().opens(first, pipe), 1);
        EXPECT_EQ(bus().opens(second, pipe), 0);
    }
    bus().inject(second, packetOf({0x19, 0x09}));  // kind 25 sets the called-pickup bit

    unsigned char packet[64] = {0x17};
    EXPECT_EQ(handle.Write_Data_to_USB(packet), 1);
    ASSERT_TRUE(bus().waitForCommands(first, 1, 10000));
    EXPECT_TRUE(bus().commands(second).empty());
    EXPECT_EQ(handle.GetTelStatus() & TS_CALLED_PICKUP, 0);
}

TEST(PipePath, APathThatDoesNotFitTheBufferFailsAndWritesNothing) {
    struct Case {
        std::size_t interfaceChars;
        bool fits;
    };
    // interface path + '\' + "QXDrv0" + terminating zero against 256 characters
    for (const Case c : {Case{248, true}, Case{249, false}, Case{1000, false}}) {
        char path[transport::kPathChars];
        std::memset(path, 'x', sizeof path);
        const std::string interfacePath(c.interfaceChars, 'a');
        EXPECT_EQ(transport::buildPipePath(interfacePath, "QXDrv0", path), c.fits)
            << c.interfaceChars;
        if (c.fits) {
            EXPECT_EQ(std::string(path), interfacePath + "\\QXDrv0");
        } else {
            EXPECT_EQ(path[0], 'x');
        }
    }
}

}  // namespace
}  // namespace velk::test
