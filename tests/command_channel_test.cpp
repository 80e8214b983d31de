// The command channel: hand-over, the busy flag, poll limits and results.
#include <future>
#include <thread>

#include "Fixture.h"
#include "SoundFixture.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/Workers.h"

namespace velk::test {
namespace {

using transport::CommandPacket;
using transport::makeCommand;
using transport::sendAndWait;

class CommandChannelTest : public DeviceTest {
protected:
    // Long time-outs cost milliseconds.
    CommandChannelTest() : DeviceTest(200) {}

    // Sends on another thread, so that the test can act while the command waits.
    static std::future<int> sendAsync(int device, CommandPacket packet, int limit) {
        return std::async(std::launch::async, [=] { return sendAndWait(device, packet, limit); });
    }
};

TEST_F(CommandChannelTest, AnAnsweredCommandPutsExactlyItsBytesOnThePipe) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    EXPECT_EQ(sendAndWait(0, makeCommand(0x17, {0xE8, 0x03}), transport::kLimitNormal), 1);
    const auto sent = bus().commands(box);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, packetOf({0x17, 0xE8, 0x03}));
    EXPECT_EQ(handle.GetTelStatus() & TS_BUSY, 0);
}

TEST_F(CommandChannelTest, RefusalsBeforeAnythingIsSent) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().unplug(box);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 1; }));
    EXPECT_EQ(sendAndWait(0, makeCommand(0x17), transport::kLimitShort), -1);

    handle.ExistUSB_IO();
    EXPECT_EQ(sendAndWait(0, makeCommand(0x17), transport::kLimitShort), -1);
    unsigned char packet[64] = {0x17};
    EXPECT_EQ(handle.Write_Data_to_USB(packet), -2);  // no writer runs
    EXPECT_TRUE(bus().commands(box).empty());
}

// A completion seen after poll N is done; one seen only after poll N + 1 is a time-out.
TEST_F(CommandChannelTest, ThePollLimitIsExact) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    struct Case {
        int limit;
        int answerOnPoll;
        int expected;
    };
    for (const Case c : {Case{30, 30, 1}, Case{30, 31, -3}, Case{100, 100, 1}, Case{100, 101, -3},
                         Case{200, 200, 1}, Case{200, 201, -3}}) {
        // The time-outs leave the command outstanding; start every case idle.
        if (handle.GetTelStatus() & TS_BUSY) {
            bus().inject(box, packetOf({0x01}));
            ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
        }
        std::atomic<int> polls{0};
        platform::Clock::setSleepHook([&](std::uint32_t ms) {
            if (ms != 100 || std::string(platform::currentThreadName()) != "") {
                return;
            }
            if (polls.fetch_add(1) + 1 == c.answerOnPoll) {
                bus().inject(box, packetOf({0x01}));
                eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; });
            }
        });
        EXPECT_EQ(sendAndWait(0, makeCommand(0x1B), c.limit), c.expected)
            << "limit " << c.limit << ", answer on poll " << c.answerOnPoll;
        platform::Clock::setSleepHook({});
    }
}

// The writer records how a write ended after the write returns; on a busy machine the answer
// can be seen first. An answer within the limit still counts once the outcome follows, and one
// that only comes after the limit stays a time-out.
TEST_F(CommandChannelTest, AnAnswerInTimeCountsThoughTheWriterRecordsItsWriteLate) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    constexpr int kLimit = 30;
    struct Case {
        int answerOnPoll;
        int expected;
    };
    for (const Case c : {Case{kLimit, 1}, Case{kLimit + 1, -3}}) {
        SCOPED_TRACE(c.answerOnPoll);
        if (handle.GetTelStatus() & TS_BUSY) {
            bus().inject(box, packetOf({0x01}));
            ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
        }
        // The box takes the command only when the writes are let go, on the poll after the limit.
        bus().holdWrites(box, Pipe::Command, true);
        const std::uint32_t serial = slot(0).commandSerial.load() + 1;
        std::atomic<int> polls{0};
        platform::Clock::setSleepHook([&](std::uint32_t ms) {
            if (ms != 100 || std::string(platform::currentThreadName()) != "") {
                return;
            }
            const int poll = polls.fetch_add(1) + 1;
            if (poll == c.answerOnPoll) {
                bus().inject(box, packetOf({0x01}));
                eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; });
            }
            if (poll == kLimit + 1) {
                bus().holdWrites(box, Pipe::Command, false);
                eventually([&] { return slot(0).writeEndedSerial.load() == serial; });
            }
        });
        EXPECT_EQ(sendAndWait(0, makeCommand(0x1B), kLimit), c.expected);
        platform::Clock::setSleepHook({});
        EXPECT_EQ(polls.load(), kLimit + 1);
        EXPECT_NE(commandTime(box, 0x1B), 0u);
    }
}

TEST_F(CommandChannelTest, AnyCompletingPacketCompletesTheCommandAndOthersNever) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    // The first command's polls wait for the packet that completes it: at this clock its limit
    // lasts a few real milliseconds, which a loaded machine can take to pass the packet on.
    std::atomic<bool> patient{true};
    SleepRules rules;
    pollsWaitForTheBox(rules, slot(0), &patient);

    auto completed = sendAsync(0, makeCommand(0x1B), transport::kLimitShort);
    ASSERT_TRUE(bus().waitForCommands(box, 1, 10000));
    bus().inject(box, packetOf({0x01}));  // unsolicited, not an answer to anything
    EXPECT_EQ(completed.get(), 1);

    patient.store(false);
    // The second command's polls wait until the reader has taken all six and decoded the last
    // (it waits on the pipe again): a time-out before then would prove nothing.
    const std::size_t statusBefore = bus().statusSent(box).size();
    std::atomic<bool> injecting{true};
    rules.add("", 100, rules.holdUntil([&] {
        return !injecting.load() || (bus().statusSent(box).size() >= statusBefore + 6 &&
                                     bus().waitForBlockedReads(box, Pipe::Status, 1, 0));
    }));
    auto timedOut = sendAsync(0, makeCommand(0x1B), transport::kLimitShort);
    ASSERT_TRUE(bus().waitForCommands(box, 2, 10000));
    for (int kind : {5, 7, 25, 33, 208, 209}) {
        bus().inject(box, packetOf({static_cast<std::uint8_t>(kind)}));
    }
    EXPECT_EQ(timedOut.get(), -3);
    injecting.store(false);
    EXPECT_NE(handle.GetTelStatus() & TS_BUSY, 0);
    // All six were read: their effects are there.
    EXPECT_NE(handle.GetTelStatus() & TS_CALLED_PICKUP, 0);
    EXPECT_NE(handle.GetTelStatus() & TS_CALL_IN, 0);
}

// A command behind one that is still awaited is refused unsent after 101 polls; behind one
// nobody awaits (the caller-number acknowledgement, a raw write) it goes out after them.
TEST_F(CommandChannelTest, ACommandBehindAnUnansweredOneWaitsItsFullTime) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    // Outlive the awaited command's thread, which may still be in the hook below.
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> mine{0};
    std::atomic<bool> counted{false};
    auto awaited = sendAsync(0, makeCommand(0x1B), transport::kLimitLong);
    ASSERT_TRUE(bus().waitForCommands(box, 1, 10000));
    {
        // The awaited command's waiter polls too; only this caller's polls count here. Its
        // polls wait until this caller's are counted: on a loaded machine its longer limit
        // could otherwise run out first and let this command through.
        platform::Clock::setSleepHook([&](std::uint32_t ms) {
            if (ms != 100) {
                return;
            }
            if (std::this_thread::get_id() == self) {
                mine.fetch_add(1);
            } else {
                eventually([&] { return counted.load(); });
            }
        });
        EXPECT_EQ(sendAndWait(0, makeCommand(0x1C), transport::kLimitShort), -3);
        counted.store(true);
        platform::Clock::setSleepHook({});
        EXPECT_EQ(mine.load(), 101);
        EXPECT_EQ(bus().commands(box).size(), 1u);
    }
    EXPECT_EQ(awaited.get(), -3);

    unsigned char raw[64] = {0x1D};
    ASSERT_EQ(handle.Write_Data_to_USB(raw), 1);
    ASSERT_TRUE(bus().waitForCommands(box, 2, 10000));
    SleepCounter polls;
    polls.install("", 100);
    EXPECT_EQ(sendAndWait(0, makeCommand(0x1E), transport::kLimitShort), -3);
    EXPECT_EQ(polls.count.load(), 101 + transport::kLimitShort + 1);
    ASSERT_EQ(bus().commands(box).size(), 3u);
    EXPECT_EQ(bus().commands(box).back().bytes[0], 0x1E);
}

// A command given up stays outstanding, so that a late answer completes it and not the next
// one; but nobody awaits it any more, and the next command goes out after its full wait.
TEST_F(CommandChannelTest, AGivenUpCommandHoldsTheChannelOnlyForTheNextOnesWait) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    EXPECT_EQ(sendAndWait(0, makeCommand(0x1B), transport::kLimitShort), -3);
    EXPECT_NE(handle.GetTelStatus() & TS_BUSY, 0);
    {
        SleepCounter polls;
        polls.install("", 100);
        EXPECT_EQ(sendAndWait(0, makeCommand(0x1C), transport::kLimitShort), -3);
        EXPECT_EQ(polls.count.load(), 101 + transport::kLimitShort + 1);
        EXPECT_EQ(bus().commands(box).size(), 2u);
    }
    // A late answer completes the given-up command: the next goes out at once.
    bus().inject(box, packetOf({0x01}));
    ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
    {
        SleepCounter polls;
        polls.install("", 100);
        EXPECT_EQ(sendAndWait(0, makeCommand(0x1D), transport::kLimitShort), -3);
        EXPECT_EQ(polls.count.load(), transport::kLimitShort + 1);
    }

    // A waiter giving up never releases a command handed over after its own: here the next
    // is handed over between the first waiter's last poll and its giving up.
    bus().inject(box, packetOf({0x01}));
    ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
    std::atomic<std::thread::id> first;
    std::atomic<int> polls{0};
    std::future<int> second;
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms != 100 || std::this_thread::get_id() != first.load() ||
            polls.fetch_add(1) + 1 != transport::kLimitShort + 1) {
            return;
        }
        bus().inject(box, packetOf({0x01}));
        eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; });
        second = sendAsync(0, makeCommand(0x1F), transport::kLimitLong);
        bus().waitForCommands(box, 5, 10000);
    });
    auto waiter = std::async(std::launch::async, [&] {
        first.store(std::this_thread::get_id());
        return sendAndWait(0, makeCommand(0x1E), transport::kLimitShort);
    });
    EXPECT_EQ(waiter.get(), -3);
    platform::Clock::setSleepHook({});
    EXPECT_EQ(slot(0).commandAwaited.load(), 1);
    // Still awaited, the later command refuses the one after it unsent.
    EXPECT_EQ(sendAndWait(0, makeCommand(0x20), transport::kLimitShort), -3);
    EXPECT_EQ(bus().commands(box).size(), 5u);
    ASSERT_TRUE(second.valid());
    bus().inject(box, packetOf({0x01}));
    EXPECT_EQ(second.get(), 1);
}

int acksSent(SimBus& bus, int box) {
    int count = 0;
    for (const sim::CapturedCommand& c : bus.commands(box)) {
        count += c.bytes == packetOf({transport::kCallerAck}) ? 1 : 0;
    }
    return count;
}

// The reader never waits on the channel: a caller number decoded while another thread holds it
// leaves its acknowledgement owed, and the reader goes on decoding what follows.
TEST_F(CommandChannelTest, TheReaderDecodesOnWhileItsAcknowledgementWaitsForTheChannel) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    SleepCounter readerPolls;
    readerPolls.install("QXDrv0", 100);
    {
        std::lock_guard<platform::Mutex> held(slot(0).channelLock);
        bus().inject(box, packetOf({4, 1, 0, 3, '1', '2', '3'}));
        bus().inject(box, packetOf({33}));
        EXPECT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_CALL_IN) != 0; }));
        EXPECT_EQ(acksSent(bus(), box), 0);
    }
    // Once the channel is free the writer sends it, once.
    ASSERT_TRUE(eventually([&] { return acksSent(bus(), box) == 1; }));
    EXPECT_EQ(sendAndWait(0, makeCommand(0x27, {1}), transport::kLimitShort), 1);
    EXPECT_EQ(acksSent(bus(), box), 1);
    EXPECT_EQ(readerPolls.count.load(), 0);
}

// A caller number completes the outstanding command; the acknowledgement it owes goes out
// before the command handed over next, and its answer is not taken for that command's.
TEST_F(CommandChannelTest, AnOwedAcknowledgementGoesOutBeforeTheNextCommand) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    // Each command's polls wait for the packet that completes it, which the test sends when it
    // has looked: at this clock a poll limit lasts a few real milliseconds.
    SleepRules rules;
    pollsWaitForTheBox(rules, slot(0));
    auto first = sendAsync(0, makeCommand(0x1B), transport::kLimitShort);
    ASSERT_TRUE(bus().waitForCommands(box, 1, 10000));
    {
        // Holding the channel keeps the writer from sending the acknowledgement by itself: the
        // next hand-over, queued behind this lock, finds it owed.
        std::unique_lock<platform::Mutex> held(slot(0).channelLock);
        bus().inject(box, packetOf({4, 2}));
        EXPECT_EQ(first.get(), 1);
        auto second = sendAsync(0, makeCommand(0x1C), transport::kLimitShort);
        ASSERT_TRUE(eventually([&] { return slot(0).acksOwed.load() == 1; }));
        held.unlock();
        ASSERT_TRUE(bus().waitForCommands(box, 2, 10000));
        EXPECT_EQ(bus().commands(box)[1].bytes, packetOf({transport::kCallerAck}));
        // The answer to the acknowledgement frees the channel for the next command...
        bus().inject(box, packetOf({0x01}));
        ASSERT_TRUE(bus().waitForCommands(box, 3, 10000));
        EXPECT_EQ(bus().commands(box)[2].bytes[0], 0x1C);
        // ...which is still outstanding until its own answer comes.
        EXPECT_NE(handle.GetTelStatus() & TS_BUSY, 0);
        bus().inject(box, packetOf({0x01}));
        EXPECT_EQ(second.get(), 1);
    }
}

// The caller number completes the command and the writer at once places the acknowledgement,
// raising the busy flag again before the waiting thread looks: the command succeeded all the
// same, however long the acknowledgement's own answer takes.
TEST_F(CommandChannelTest, ACommandCompletedJustBeforeItsAcknowledgementGoesOutSucceeds) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    std::atomic<std::thread::id> waiter{};
    std::atomic<bool> injected{false};
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms == 100 && std::this_thread::get_id() == waiter.load() && !injected.exchange(true)) {
            bus().inject(box, packetOf({4, 2}));
            eventually([&] { return acksSent(bus(), box) == 1; });
        }
    });
    auto amp = std::async(std::launch::async, [&] {
        waiter.store(std::this_thread::get_id());
        return handle.SetAmp(1);
    });
    EXPECT_EQ(amp.get(), 1);
    platform::Clock::setSleepHook({});
    EXPECT_TRUE(injected.load());
    EXPECT_EQ(acksSent(bus(), box), 1);
    EXPECT_NE(handle.GetTelStatus() & TS_BUSY, 0);
}

// Caller numbers arriving while an application sends commands back to back: every command is
// answered, every call is seen, and every caller number acknowledged once.
TEST_F(CommandChannelTest, CallerNumbersDuringBackToBackCommandsCostNothing) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    // The reader's polls are counted; the application's polls wait for what they poll (the
    // answer the box gives at once, the writer's claim of the packet), so that only a reader
    // held up can make a command time out, however slowly the machine runs the writer.
    std::atomic<int> readerPolls{0};
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        const std::string thread = platform::currentThreadName();
        if (ms == 100 && thread == "QXDrv0") {
            readerPolls.fetch_add(1);
        } else if (ms == 100 && thread.empty()) {
            eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }, 2000);
        } else if (ms == 10 && thread.empty()) {
            eventually([&] { return slot(0).writer.sendRequest.load() == 0; }, 2000);
        }
    });
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> sent{0};
    std::thread app([&] {
        while (!done.load()) {
            failures.fetch_add(handle.SetAmp(1) == 1 ? 0 : 1);
            sent.fetch_add(1);
        }
    });
    constexpr int kCalls = 50;
    for (int call = 0; call < kCalls; ++call) {
        const int before = sent.load();
        ASSERT_TRUE(eventually([&] { return sent.load() > before; }));
        bus().inject(box,
                     packetOf({4, 1, 0, 3, '5', '5', static_cast<std::uint8_t>('0' + call % 10)}));
        bus().inject(box, packetOf({33}));
        ASSERT_TRUE(eventually([&] { return handle.CheckCallStatus() == 1; })) << call;
    }
    done.store(true);
    app.join();
    platform::Clock::setSleepHook({});
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(readerPolls.load(), 0);
    EXPECT_TRUE(eventually([&] { return acksSent(bus(), box) == kCalls; })) << acksSent(bus(), box);
}

TEST_F(CommandChannelTest, TwoThreadsSendingAtOnceAreServedOneAfterTheOther) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    constexpr std::uint32_t kAnswerDelay = 300;
    bus().setAnswerDelay(box, kAnswerDelay);

    auto a = sendAsync(0, makeCommand(0x17, {0xAA, 0xAA}), transport::kLimitNormal);
    auto b = sendAsync(0, makeCommand(0x18, {0xBB, 0xBB, 0xBB}), transport::kLimitNormal);
    EXPECT_EQ(a.get(), 1);
    EXPECT_EQ(b.get(), 1);

    const auto sent = bus().commands(box);
    ASSERT_EQ(sent.size(), 2u);
    const bool aFirst = sent[0].bytes[0] == 0x17;
    EXPECT_EQ(sent[aFirst ? 0 : 1].bytes, packetOf({0x17, 0xAA, 0xAA}));
    EXPECT_EQ(sent[aFirst ? 1 : 0].bytes, packetOf({0x18, 0xBB, 0xBB, 0xBB}));
    // The second went out only once the first was answered.
    EXPECT_GE(sent[1].atMs, sent[0].atMs + kAnswerDelay);
}

TEST_F(CommandChannelTest, AFailedWriteTimesOutAndTheReopenedPipeCarriesOn) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().failNextWrite(box, Pipe::Command);
    EXPECT_EQ(sendAndWait(0, makeCommand(0x1B), transport::kLimitShort), -3);
    EXPECT_GE(bus().pipeResets(box, Pipe::Command), 1);
    // Reopened while the status pipe stayed open.
    ASSERT_TRUE(eventually([&] { return bus().opens(box, Pipe::Command) == 2; }));

    // The box is reachable again, but the failed command is still outstanding.
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    bus().inject(box, packetOf({0x01}));
    ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
    EXPECT_EQ(sendAndWait(0, makeCommand(0x1B), transport::kLimitShort), 1);
}

// A command whose packet never reached the box is not answered by a completing packet meant for
// something else (a late answer, a caller number), whether it comes before the write failed or
// after: the command ends with -3 at its limit, as when nothing comes.
TEST_F(CommandChannelTest, ACommandWhoseWriteFailedIsNotTakenForAnswered) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    struct Case {
        const char* when;
        bool beforeTheWriteEnds;
    };
    for (const Case c : {Case{"while the write is held", true}, Case{"after it failed", false}}) {
        SCOPED_TRACE(c.when);
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
        const int resets = bus().pipeResets(box, Pipe::Command);
        const std::uint32_t serial = slot(0).commandSerial.load();
        bus().holdWrites(box, Pipe::Command, c.beforeTheWriteEnds);
        bus().failNextWrite(box, Pipe::Command);
        SleepCounter polls;
        polls.install("", 100);
        auto command = sendAsync(0, makeCommand(0x1B), transport::kLimitShort);
        if (c.beforeTheWriteEnds) {
            // Claimed by the writer, whose write waits for the box.
            ASSERT_TRUE(eventually([&] {
                return slot(0).commandSerial.load() == serial + 1 &&
                       slot(0).writer.sendRequest.load() == 0;
            }));
        } else {
            ASSERT_TRUE(eventually([&] { return bus().pipeResets(box, Pipe::Command) > resets; }));
        }
        bus().inject(box, packetOf({0x01}));
        ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
        bus().holdWrites(box, Pipe::Command, false);
        EXPECT_EQ(command.get(), -3);
        EXPECT_EQ(polls.count.load(), transport::kLimitShort + 1);
        EXPECT_EQ(commandTime(box, 0x1B), 0u);
    }
}

TEST_F(CommandChannelTest, WhileRecordingACommandWaitsForTheRecorderToPause) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    transport::DeviceSlot& s = slot(0);
    // The test plays the recorder: the worker must not take the request.
    s.recorder.run.store(0);
    transport::wakeWorkers(s);
    ASSERT_TRUE(eventually([&] { return s.recorderAlive.load() == 0; }));
    s.recorder.startFlag.store(1);
    s.recordReading.store(1);

    SleepCounter polls;
    polls.install("", 100);
    EXPECT_EQ(sendAndWait(0, makeCommand(0x1B), transport::kLimitShort), -3);
    EXPECT_EQ(polls.count.load(), 101);
    EXPECT_EQ(s.recordPause.load(), 0);
    EXPECT_TRUE(bus().commands(box).empty());

    // The recorder stops reading on the third poll: the command goes out and the pause ends.
    std::atomic<int> seen{0};
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms == 100 && std::string(platform::currentThreadName()).empty() &&
            seen.fetch_add(1) + 1 == 3) {
            EXPECT_EQ(s.recordPause.load(), 1);
            s.recordReading.store(0);
        }
    });
    EXPECT_EQ(sendAndWait(0, makeCommand(0x1B), transport::kLimitShort), 1);
    EXPECT_EQ(s.recordPause.load(), 0);
    EXPECT_EQ(bus().commands(box).size(), 1u);
    s.recorder.startFlag.store(0);
}

}  // namespace
}  // namespace velk::test
