// Opening and closing devices, handles and the status word operations.
#include <memory>

#include "Fixture.h"
#include "Velk/platform/Text.h"
#include "Velk/sound/SoundWorkers.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/ConnectionNotice.h"
#include "Velk/transport/Workers.h"

namespace velk::test {
namespace {

class LifecycleTest : public DeviceTest {
protected:
    LifecycleTest() : DeviceTest(200) {}

    // Opens the device, loses the box, and leaves the watcher showing its notice, as a user
    // who has not closed the message box yet.
    int openAndLeaveTheNoticeShown(CHusb_IO& handle) {
        const int box = plugAndOpen(handle);
        holdNotices();
        bus().unplug(box);
        EXPECT_TRUE(eventually([&] { return notices().size() == 1; }));
        return box;
    }
};

// Device 3 is opened by no other test, so in a program that runs every test it stays as the
// library loaded it.
TEST_F(LifecycleTest, ADeviceNeverOpenedRefusesCommandsAndClosesQuickly) {
    CHusb_IO handle(3);
    EXPECT_EQ(handle.GetTelStatus(), 0);
    EXPECT_EQ(transport::sendAndWait(3, transport::makeCommand(0x17), 30), -2);
    SleepLog sleeps;
    sleeps.install("");
    handle.IfNotCompleteInitUSB();  // no reader: returns at once
    EXPECT_TRUE(sleeps.lengths().empty());
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    // No wait for a worker; only the settling sleep before the status word is stored.
    EXPECT_EQ(sleeps.lengths(), std::vector<std::uint32_t>{10});
    EXPECT_EQ(handle.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    EXPECT_EQ(handle.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
}

TEST_F(LifecycleTest, ClosingStopsEveryWorkerAndLeavesTheDeviceRefusingCommands) {
    CHusb_IO handle(0);
    plugAndOpen(handle);
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    EXPECT_EQ(handle.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
    EXPECT_EQ(transport::sendAndWait(0, transport::makeCommand(0x17), 30), -1);
    handle.IfNotCompleteInitUSB();
    EXPECT_TRUE(eventually([] { return platform::liveThreads() == 0; }));
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    EXPECT_EQ(handle.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
}

// The one packet a close sends is the command whose answer wakes a reader blocked in its read.
TEST_F(LifecycleTest, ClosingSendsTheWakeUpCommandAlone) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    ASSERT_TRUE(bus().commands(box).empty());
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    const std::vector<sim::CapturedCommand> sent = bus().commands(box);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, packetOf({0x0E}));
}

TEST_F(LifecycleTest, TwoHundredOpenCloseCyclesLeaveNoThreadRunning) {
    // Fast, but not so fast that a worker's wake-up outlasts the close's bounded waits.
    platform::Clock::setSpeed(20);
    const int box = bus().plug(0);
    for (int cycle = 0; cycle < 200; ++cycle) {
        CHusb_IO handle(0);
        handle.InitialUSB_IO();
        // Connected, so that the close's command reaches the box and wakes the reader however
        // slowly the machine runs the workers.
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; })) << cycle;
        ASSERT_EQ(handle.ExistUSB_IO(), 1) << cycle;
    }
    EXPECT_TRUE(eventually([] { return platform::liveThreads() == 0; })) << platform::liveThreads();
    EXPECT_EQ(bus().openHandles(box), 0);
}

// The close's command only wakes the reader. When the answer to an earlier command woke the
// reader first, nothing completes the close's command: the close does not wait for it.
TEST_F(LifecycleTest, ACloseWhoseReaderAnEarlierAnswerEndedDoesNotWaitForIt) {
    const int box = bus().plug(0);
    // The earlier packet's answer arrives while the close waits for it to be answered.
    bus().setAnswerDelay(box, 300);
    for (int cycle = 0; cycle < 5; ++cycle) {
        CHusb_IO handle(0);
        handle.InitialUSB_IO();
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; })) << cycle;
        unsigned char raw[64] = {0x0E};
        ASSERT_EQ(handle.Write_Data_to_USB(raw), 1);
        SleepCounter polls;
        polls.install("", 100);
        ASSERT_EQ(handle.ExistUSB_IO(), 1);
        // The wait for the earlier answer (300 ms) and no wait for an answer nobody reads.
        EXPECT_LT(polls.count.load(), transport::kLimitNormal) << cycle;
    }
}

// Thousands of status packets of every kind, caller numbers among them, leave nothing for the
// close to wait for.
TEST_F(LifecycleTest, ACloseAfterAFloodOfStatusPacketsEndsWithinItsBounds) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    std::uint32_t seed = 20261215;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    };
    for (int i = 0; i < 20000; ++i) {
        Packet p{};
        for (std::uint8_t& b : p) {
            b = next();
        }
        bus().inject(box, p);
    }
    SleepCounter polls;
    polls.install("", 100);
    ASSERT_EQ(handle.ExistUSB_IO(), 1);
    EXPECT_LT(polls.count.load(), transport::kLimitNormal);
}

TEST_F(LifecycleTest, ClosingWhileTheNoticeIsShownGivesUpOnTheWatcherAfterItsBound) {
    CHusb_IO handle(0);
    openAndLeaveTheNoticeShown(handle);

    SleepLog sleeps;
    sleeps.install("");
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    // The watcher wait: exactly 101 polls of 10 ms, then the close goes on.
    const std::vector<std::uint32_t> lengths = sleeps.lengths();
    ASSERT_GT(lengths.size(), 101u);
    EXPECT_EQ(std::vector<std::uint32_t>(lengths.begin(), lengths.begin() + 101),
              std::vector<std::uint32_t>(101, 10));
    EXPECT_NE(lengths[101], 10u);
    EXPECT_EQ(slot(0).watcherAlive.load(), 1);
    EXPECT_TRUE(eventually([&] { return slot(0).readerAlive.load() == 0; }));

    releaseNotices();  // the user closes the box; the watcher ends by itself
    EXPECT_TRUE(eventually([] { return platform::liveThreads() == 0; }));
}

// The user leaves the notice open while the application closes and opens the device again.
TEST_F(LifecycleTest, AWatcherLeftInItsNoticeLeavesTheNextOpensWatcherAlone) {
    CHusb_IO handle(0);
    const int box = openAndLeaveTheNoticeShown(handle);
    handle.ExistUSB_IO();
    bus().replug(box);
    handle.InitialUSB_IO();
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));

    releaseNotices();  // the first watcher ends now
    ASSERT_TRUE(eventually([] { return platform::liveThreads() == 5; }));
    EXPECT_EQ(slot(0).watcherAlive.load(), 1);
    EXPECT_EQ(slot(0).watcher.run.load(), 1);
    bus().unplug(box);
    EXPECT_TRUE(eventually([&] { return notices().size() == 2; }));
}

// A close gives up on a reader blocked in its read and a writer blocked in its write (the box
// takes nothing and answers nothing). The device opens again; then the old transfers fail. The
// old workers must end without touching the live connection.
TEST_F(LifecycleTest, WorkersLeftRunningByACloseLeaveTheNextConnectionAlone) {
    CHusb_IO handle(0);
    const int box = bus().plug(0);
    for (int round = 0; round < 5; ++round) {
        handle.InitialUSB_IO();
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; })) << round;
        bus().setWithholdAnswers(box, true);
        bus().holdWrites(box, Pipe::Command, true);
        unsigned char packet[64] = {0x1B};
        ASSERT_EQ(handle.Write_Data_to_USB(packet), 1);
        // Claimed by the writer, which now blocks in its write.
        ASSERT_TRUE(eventually([] { return slot(0).writer.sendRequest.load() == 0; }));
        handle.ExistUSB_IO();
        ASSERT_EQ(slot(0).readerAlive.load(), 1) << round;
        ASSERT_EQ(slot(0).writerAlive.load(), 1) << round;
        const platform::DriverHandle oldReader = bus().pipeHandles(box, Pipe::Status).at(0);
        const platform::DriverHandle oldWriter = bus().pipeHandles(box, Pipe::Command).at(0);

        handle.InitialUSB_IO();
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; })) << round;
        bus().failHandle(box, oldReader);
        bus().failHandle(box, oldWriter);
        ASSERT_TRUE(eventually([] { return platform::liveThreads() == 5; })) << round;

        const transport::DeviceSlot& s = slot(0);
        EXPECT_EQ(handle.GetTelStatus() & (TS_NOT_CONNECTED | TS_LINK_LOST | TS_PROBED),
                  static_cast<int>(TS_PROBED))
            << round;
        EXPECT_EQ(s.pipesOpen.load(), 4u) << round;
        EXPECT_EQ(s.readerOnline.load(), 1) << round;
        EXPECT_EQ(s.commandPipeLost.load() + s.recordPipeLost.load() + s.playPipeLost.load(), 0)
            << round;
        EXPECT_EQ(s.linkNotice.load(), 0u) << round;

        // And it carries commands.
        bus().holdWrites(box, Pipe::Command, false);
        bus().setWithholdAnswers(box, false);
        bus().inject(box, packetOf({0x01}));  // completes the command the old writer held
        ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
        // In real time: at the test's speed 30 polls are 15 ms, less than a loaded machine may
        // take to run the writer, the box and the reader once.
        platform::Clock::setSpeed(1);
        EXPECT_EQ(transport::sendAndWait(0, transport::makeCommand(0x1B), 30), 1) << round;
        platform::Clock::setSpeed(200);
        handle.ExistUSB_IO();
    }
}

// A reader blocked in its read outlives a close whose wake-up command is never answered; when
// the box finally speaks, the handle that opened the device is gone.
TEST_F(LifecycleTest, AReaderThatOutlivesItsHandleWritesNothingIntoIt) {
    auto handle = std::make_unique<CHusb_IO>(0);
    const int box = plugAndOpen(*handle);
    bus().setWithholdAnswers(box, true);
    EXPECT_EQ(handle->ExistUSB_IO(), 1);
    EXPECT_EQ(slot(0).readerAlive.load(), 1);
    handle.reset();

    Packet echo{};
    echo.fill(0x77);
    echo[0] = 0xF8;
    bus().inject(box, echo);  // under the address sanitizer a write into the handle would fail
    EXPECT_TRUE(eventually([] { return platform::liveThreads() == 0; }));
}

TEST_F(LifecycleTest, HandlesOfOneNumberShareTheDevice) {
    auto first = std::make_unique<CHusb_IO>(0);
    CHusb_IO second(0);
    CHusb_IO byDefault;
    EXPECT_EQ(byDefault.deviceNumber, 0);
    plugAndOpen(*first);
    EXPECT_EQ(second.GetTelStatus(), first->GetTelStatus());
    EXPECT_EQ(byDefault.IfConnectUSB(), 0);

    first.reset();  // destroying any handle closes the device for all
    EXPECT_EQ(second.IfConnectUSB(), 1);
    EXPECT_EQ(byDefault.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
}

TEST_F(LifecycleTest, SetTelStatusKeepsTheNotConnectedBit) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    struct Case {
        int value;
        int connected;
        int disconnected;
    };
    const Case cases[] = {{0, 0, 0x200}, {0x200, 0, 0x200}, {0x8021, 0x8021, 0x8221}};
    for (const Case c : cases) {
        handle.SetTelStatus(c.value);
        EXPECT_EQ(handle.GetTelStatus(), c.connected) << c.value;
    }
    bus().unplug(box);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 1; }));
    ASSERT_TRUE(eventually([&] { return slot(0).pipesOpen.load() == 0; }));
    for (const Case c : cases) {
        handle.SetTelStatus(c.value);
        EXPECT_EQ(handle.GetTelStatus() & ~static_cast<int>(TS_PROBED | TS_LINK_CHANGED),
                  c.disconnected & ~static_cast<int>(TS_LINK_CHANGED))
            << c.value;
    }
}

TEST_F(LifecycleTest, DeviceNumbersOutsideTheTableReachNoDevice) {
    for (int number : {-1, 4, 100}) {
        CHusb_IO handle(number);
        EXPECT_EQ(handle.deviceNumber, number);
        EXPECT_EQ(handle.InitialUSB_IO(), 1);
        EXPECT_EQ(platform::liveThreads(), 0) << number;
        handle.IfNotCompleteInitUSB();
        EXPECT_EQ(handle.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
        EXPECT_EQ(handle.IfConnectUSB(), 1);
        handle.SetTelStatus(0);
        EXPECT_EQ(handle.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
        unsigned char packet[64] = {0x17};
        EXPECT_EQ(handle.Write_Data_to_USB(packet), -1);
        EXPECT_EQ(transport::sendAndWait(number, transport::makeCommand(0x17), 30), -1);
        EXPECT_EQ(handle.ExistUSB_IO(), 1);
    }
}

TEST(ConnectionNotice, TextInCodePage936NamesTheDeviceAsUsersCountIt) {
    const std::string expected =
        "          QX(1)\xC1\xAC\xBD\xD3\xB2\xBB\xD5\xFD\xB3\xA3!\n"
        "\xBB\xF2\xC7\xEB\xCF\xC8\xCD\xCB\xB3\xF6\xD3\xA6\xD3\xC3\xB3\xCC\xD0\xF2\xBA\xF3\xA3"
        "\xAC\xD4\xD9\xB0\xCE\xB3\xF6USB\xBD\xD3\xCD\xB7\xA1\xA3\n"
        "        \xBB\xF2USB\xC1\xB4\xBD\xD3\xCD\xB7\xBD\xD3\xB4\xA5\xB2\xBB\xC1\xBC\xA1\xA3";
    EXPECT_EQ(transport::connectionNoticeText(0), expected);
    EXPECT_EQ(platform::cp936ToUtf8(transport::connectionNoticeText(3)),
              "          QX(4)连接不正常!\n"
              "或请先退出应用程序后，再拔出USB接头。\n"
              "        或USB链接头接触不良。");
}

// The workers every open device starts, as the library is composed: the names their pipes and
// the tests' thread hooks know them by, and the recorder above the others on its small stack.
// Nothing else shows a priority or a stack size.
TEST(DeviceWorkers, EachWorkerStartsWithItsNamePriorityStackAndBody) {
    using platform::ThreadPriority;
    const transport::DeviceWorkers& workers = transport::deviceWorkers();
    struct Row {
        const transport::WorkerKind& kind;
        const char* name;
        ThreadPriority priority;
        std::size_t stackBytes;
        void (*body)(int);
    };
    const Row rows[] = {
        {workers.watcher, "QXWatch", ThreadPriority::Normal, 0, transport::watcherWorker},
        {workers.reader, "QXDrv0", ThreadPriority::Normal, 0, transport::readerWorker},
        {workers.writer, "QXDrv1", ThreadPriority::Normal, 0, transport::writerWorker},
        {workers.recorder, "QXDrv2", ThreadPriority::Highest, 10000, sound::recorderWorker},
        {workers.player, "QXDrv3", ThreadPriority::Normal, 0, sound::playerWorker},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.kind.name, row.name);
        EXPECT_EQ(row.kind.priority, row.priority);
        EXPECT_EQ(row.kind.stackBytes, row.stackBytes);
        EXPECT_EQ(row.kind.body, row.body);
    }
}

}  // namespace
}  // namespace velk::test
