// The simulated box as the library sees it, through the driver interface, and the choice of
// the driver backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Environment.h"
#include "Velk/platform/Clock.h"
#include "Velk/platform/Driver.h"
#ifdef _WIN32
#include "Velk/platform/WinePathDriver.h"
#endif
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimControl.h"
#include "Velk/sim/SimDriver.h"
#include "Velk/sim/SimInterfaceClass.h"

namespace {

using velk::platform::Clock;
using velk::platform::Driver;
using velk::platform::DriverHandle;
using velk::platform::InterfaceLookup;
using velk::platform::kInvalidHandle;
using velk::sim::Packet;
using velk::sim::Pipe;
using velk::sim::SimBus;

constexpr std::uint32_t kStatusProbe = 0x8000200C;
constexpr std::uint32_t kStreamSetup = 0x80002010;
constexpr std::uint32_t kPipeReset = 0x220008;
constexpr std::uint32_t kWaitMs = 10000;  // bound of every wait for another thread

// Takes at most the 64 bytes of a packet; the rest stay zero, so comparing whole packets also
// checks that the box left the tail empty.
Packet packetOf(std::initializer_list<std::uint8_t> head) {
    Packet packet{};
    std::copy(head.begin(), head.end(), packet.begin());
    return packet;
}

// All interface paths of one class, as the library's device search walks them.
std::vector<std::string> enumerate(Driver& driver, const velk::platform::Guid& interfaceClass) {
    std::vector<std::string> paths;
    const velk::platform::InterfaceSet set = driver.openInterfaceSet(interfaceClass);
    // An EXPECT rather than an ASSERT, because a fatal assertion returns without a value and
    // cannot stand in a function that returns one.
    EXPECT_NE(set, nullptr);
    // The driver gives no count: the index rises from 0 until the lookup answers NoMoreItems, and
    // the set is closed only after that.
    for (std::uint32_t i = 0;; ++i) {
        std::string path;
        const InterfaceLookup found = driver.interfacePath(set, interfaceClass, i, path);
        if (found == InterfaceLookup::NoMoreItems) {
            break;
        }
        EXPECT_EQ(found, InterfaceLookup::Found);
        paths.push_back(path);
    }
    driver.closeInterfaceSet(set);
    return paths;
}

std::vector<std::string> enumerate(Driver& driver, int device) {
    return enumerate(driver, velk::sim::interfaceClassOf(device));
}

// The boxes live in the one SimBus of the process, while each test has its own SimDriver to reach
// them. The bus is therefore reset both before and after a test, so that no box, fault or scripted
// answer passes from one test to the next.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(); }
    void TearDown() override {
        bus.reset();
        Clock::setSpeed(speed_);
    }

    DriverHandle openInterface(int box) { return driver.open(bus.interfacePath(box).c_str()); }
    // A pipe is opened by the path of its box's interface with a backslash, QXDrv and the pipe's
    // number after it.
    DriverHandle openPipe(int box, Pipe pipe) {
        const std::string path =
            bus.interfacePath(box) + "\\QXDrv" + std::to_string(static_cast<int>(pipe));
        return driver.open(path.c_str());
    }

    // Blocks while the box has nothing to deliver, so a test calls it when a packet is there or
    // due, when the read must fail, or from a thread of its own. An empty result means that the
    // read failed, which differs from a packet of zeros.
    std::optional<Packet> readStatus(DriverHandle status) {
        std::array<std::uint8_t, 80> buffer{};
        std::uint32_t transferred = 0;
        if (!driver.read(status, buffer.data(), 64, &transferred)) {
            return std::nullopt;
        }
        EXPECT_EQ(transferred, 64u);
        Packet packet;
        std::memcpy(packet.data(), buffer.data(), packet.size());
        return packet;
    }

    bool writePacket(DriverHandle pipe, const Packet& packet) {
        return driver.write(pipe, packet.data(), static_cast<std::uint32_t>(packet.size()));
    }

    // The output buffer is a single byte, so outSize may be 0 or 1; with 0 the driver gets a null
    // pointer. The defaults describe a full record of four 32-bit words with no output.
    bool request(DriverHandle handle, std::uint32_t code, std::array<std::uint32_t, 4> record,
                 std::uint32_t inSize = 16, std::uint32_t outSize = 0) {
        std::uint8_t out = 0xAA;
        return driver.control(handle, code, record.data(), inSize, outSize ? &out : nullptr,
                              outSize);
    }

    // Read while the fixture is constructed, before a test body can change the speed, and put back
    // in TearDown.
    const std::uint32_t speed_ = Clock::speed();
    SimBus& bus = SimBus::instance();
    velk::sim::SimDriver sim;
    Driver& driver = sim;
};

TEST_F(SimTest, EnumeratesPluggedBoxesOfEachClassInPublicationOrder) {
    EXPECT_EQ(bus.plug(-1), -1);
    EXPECT_EQ(bus.plug(4), -1);
    // The box of class 0 is plugged between the two of class 1, so the order within a class is
    // tested with box numbers that do not follow on from each other.
    const int first = bus.plug(1);
    const int other = bus.plug(0);
    const int second = bus.plug(1);

    using Paths = std::vector<std::string>;
    EXPECT_EQ(enumerate(driver, 1), (Paths{bus.interfacePath(first), bus.interfacePath(second)}));
    EXPECT_EQ(enumerate(driver, 0), Paths{bus.interfacePath(other)});
    EXPECT_TRUE(enumerate(driver, 2).empty());
    // A class nobody publishes still yields a set that can be opened, as enumerate checks; it is
    // merely empty.
    EXPECT_TRUE(enumerate(driver, velk::platform::Guid{1, 2, 3, {4}}).empty());

    const std::string path = bus.interfacePath(second);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the path begins with the prefix.
    EXPECT_EQ(path.rfind("\\\\?\\usb#vid_5153&pid_0001#", 0), 0u) << path;
    EXPECT_NE(path.find("#{77f49321-16ef-11d2-ad51-006097b514de}"), std::string::npos) << path;
    EXPECT_LT(path.size(), 200u);
    EXPECT_NE(bus.interfacePath(first), path);

    bus.unplug(first);
    EXPECT_EQ(enumerate(driver, 1), Paths{path});
    bus.replug(first);
    // A box that comes back takes its old place ahead of the second one, not a new place at the
    // end.
    EXPECT_EQ(enumerate(driver, 1), (Paths{bus.interfacePath(first), path}));
}

TEST_F(SimTest, OpensTheInterfaceAndItsFourPipesWhilePluggedAndOpenable) {
    const int box = bus.plug(0);
    const std::string base = bus.interfacePath(box);
    struct Case {
        std::string suffix;
        bool opens;
    };
    // The suffix must match as a whole: a pipe number past 3, a trailing backslash, a missing
    // separator and a lone backslash are all refused.
    const Case cases[] = {
        {"", true},         {"\\QXDrv0", true},  {"\\QXDrv1", true},    {"\\QXDrv2", true},
        {"\\QXDrv3", true}, {"\\QXDrv4", false}, {"\\QXDrv0\\", false}, {"QXDrv0", false},
        {"\\", false}};
    std::vector<DriverHandle> handles;
    for (const Case& c : cases) {
        const DriverHandle handle = driver.open((base + c.suffix).c_str());
        EXPECT_EQ(handle != kInvalidHandle, c.opens) << c.suffix;
        if (handle != kInvalidHandle) {
            handles.push_back(handle);
        }
    }
    EXPECT_EQ(driver.open("\\\\?\\usb#nothing"), kInvalidHandle);
    // One handle for the interface and four for the pipes; the refused paths left nothing open.
    EXPECT_EQ(bus.openHandles(box), 5);
    for (const Pipe pipe : {Pipe::Status, Pipe::Command, Pipe::SoundIn, Pipe::SoundOut}) {
        EXPECT_EQ(bus.opens(box, pipe), 1);
    }
    for (const DriverHandle handle : handles) {
        driver.close(handle);
    }
    // Closing the invalid handle, or one that is closed already, must do nothing; otherwise the
    // count checked next would not be exactly 0.
    driver.close(kInvalidHandle);
    driver.close(handles.front());
    EXPECT_EQ(bus.openHandles(box), 0);

    // Each of these alone must refuse both the interface and a pipe.
    const std::function<void()> blockers[] = {
        [&] { bus.setOpenable(box, false); },
        [&] { bus.unplug(box); },
    };
    for (const auto& block : blockers) {
        block();
        EXPECT_EQ(openInterface(box), kInvalidHandle);
        EXPECT_EQ(openPipe(box, Pipe::Status), kInvalidHandle);
        // Both conditions are lifted whichever was set, so the loop need not know which one it is
        // undoing; for the first, the box is replugged without having been unplugged.
        bus.setOpenable(box, true);
        bus.replug(box);
        const DriverHandle reopened = openPipe(box, Pipe::Status);
        EXPECT_NE(reopened, kInvalidHandle);
        driver.close(reopened);
    }
}

TEST_F(SimTest, BlockedReadsFailWhenTheBoxGoesOrAFaultIsArmed) {
    enum class Wake { Unplug, Reset, FailNextRead };
    for (const Pipe pipe : {Pipe::Status, Pipe::SoundIn}) {
        for (const Wake wake : {Wake::Unplug, Wake::Reset, Wake::FailNextRead}) {
            SCOPED_TRACE(testing::Message() << "pipe " << static_cast<int>(pipe) << " wake "
                                            << static_cast<int>(wake));
            bus.reset();
            const int box = bus.plug(2);
            const DriverHandle handle = openPipe(box, pipe);
            // Starts as true, so that the check below passes only if the read really came back and
            // reported failure.
            bool done = true;
            std::thread reader([&] {
                std::array<std::uint8_t, 512> buffer{};
                done = driver.read(handle, buffer.data(), 64, nullptr);
            });
            // The wake must find the read already waiting. Without this the box could be gone, or
            // the fault armed, before the reader entered the driver, and waking a blocked read
            // would go untested.
            ASSERT_TRUE(bus.waitForBlockedReads(box, pipe, 1, kWaitMs));
            switch (wake) {
                case Wake::Unplug:
                    bus.unplug(box);
                    break;
                case Wake::Reset:
                    bus.reset();
                    break;
                case Wake::FailNextRead:
                    // An armed fault also ends a read that is already blocked; it does not wait
                    // for the next one to begin.
                    bus.failNextRead(box, pipe);
                    break;
            }
            reader.join();
            EXPECT_FALSE(done);
            // Only the status pipe is tried again, since inject supplies status packets and gives
            // the sound pipe nothing to read.
            if (wake == Wake::FailNextRead && pipe == Pipe::Status) {
                // The fault fails one read; the connection stays.
                bus.inject(box, packetOf({33}));
                EXPECT_EQ(readStatus(handle), packetOf({33}));
            }
            // Reached after a bus reset too, so closing a handle whose box no longer exists has to
            // be harmless.
            driver.close(handle);
        }
    }
}

// A handle belongs to the connection it was opened on. Replugging starts a new connection, and the
// old handles fail from then on, even though the same box is present again.
TEST_F(SimTest, HandlesOfAnEarlierConnectionStayDeadAfterReplug) {
    const int box = bus.plug(3);
    const DriverHandle control = openInterface(box);
    const DriverHandle status = openPipe(box, Pipe::Status);
    const DriverHandle command = openPipe(box, Pipe::Command);
    const DriverHandle soundOut = openPipe(box, Pipe::SoundOut);
    bus.replug(box);
    // Leaves a packet ready, so a stale handle that still worked would return it and be noticed.
    // The fresh handle reads the same packet further down, which shows that the failed read did
    // not consume it.
    bus.inject(box, packetOf({1}));

    EXPECT_FALSE(readStatus(status));
    EXPECT_FALSE(writePacket(command, packetOf({0x1E})));
    EXPECT_FALSE(writePacket(soundOut, Packet{}));
    EXPECT_FALSE(request(control, kStatusProbe, {0, 1, 0, 1138}, 16, 1));
    EXPECT_FALSE(request(control, kStreamSetup, {0, 6, 0, 1137}));
    EXPECT_TRUE(bus.commands(box).empty());
    // Dead handles still count as open until their owner closes them.
    EXPECT_EQ(bus.openHandles(box), 4);

    const DriverHandle fresh = openPipe(box, Pipe::Status);
    EXPECT_EQ(readStatus(fresh), packetOf({1}));
    for (const DriverHandle handle : {control, status, command, soundOut, fresh}) {
        driver.close(handle);
    }
    EXPECT_EQ(bus.openHandles(box), 0);
}

TEST_F(SimTest, ControlRequestsNeedTheirRecordAndHandle) {
    const int box = bus.plug(0);
    const DriverHandle control = openInterface(box);
    const DriverHandle status = openPipe(box, Pipe::Status);
    // The data word is an address the box must never follow.
    constexpr std::uint32_t kAddress = 0xDEADBEEF;
    struct Case {
        const char* what;
        DriverHandle handle;
        std::uint32_t code;
        std::array<std::uint32_t, 4> record;
        std::uint32_t inSize;
        std::uint32_t outSize;
        bool succeeds;
    };
    // The rows that fail differ from an accepted row in one respect: a word of the record, a size,
    // the handle or the code. An accepted probe has 0, 1 and 1138 in words 0, 1 and 3, sixteen
    // bytes in and one out; a stream setup has 6 and 1137 and no output. The wrong lengths and
    // requests are the other operation's values, so mixing the two up is caught.
    const Case cases[] = {
        {"probe", control, kStatusProbe, {0, 1, kAddress, 1138}, 16, 1, true},
        {"probe word0", control, kStatusProbe, {1, 1, kAddress, 1138}, 16, 1, false},
        {"probe length", control, kStatusProbe, {0, 6, kAddress, 1138}, 16, 1, false},
        {"probe request", control, kStatusProbe, {0, 1, kAddress, 1137}, 16, 1, false},
        {"probe in size", control, kStatusProbe, {0, 1, kAddress, 1138}, 12, 1, false},
        {"probe out size", control, kStatusProbe, {0, 1, kAddress, 1138}, 16, 0, false},
        {"probe on pipe", status, kStatusProbe, {0, 1, kAddress, 1138}, 16, 1, false},
        {"stream", control, kStreamSetup, {0, 6, kAddress, 1137}, 16, 0, true},
        {"stream length", control, kStreamSetup, {0, 1, kAddress, 1137}, 16, 0, false},
        {"stream request", control, kStreamSetup, {0, 6, kAddress, 1138}, 16, 0, false},
        {"reset", status, kPipeReset, {}, 0, 0, true},
        {"reset on interface", control, kPipeReset, {}, 0, 0, false},
        {"unknown code", control, 0x80002014, {0, 1, kAddress, 1138}, 16, 1, false},
        {"unknown handle", 0x7777, kStatusProbe, {0, 1, kAddress, 1138}, 16, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request(c.handle, c.code, c.record, c.inSize, c.outSize), c.succeeds) << c.what;
    }
    // One reset, not two: the one sent to the interface handle was refused and must not count.
    EXPECT_EQ(bus.pipeResets(box, Pipe::Status), 1);

    // The same well-formed request now fails and then works again, so the failure comes from the
    // switch and not from the record.
    bus.setProbeFails(box, true);
    EXPECT_FALSE(request(control, kStatusProbe, {0, 1, kAddress, 1138}, 16, 1));
    bus.setProbeFails(box, false);
    EXPECT_TRUE(request(control, kStatusProbe, {0, 1, kAddress, 1138}, 16, 1));
}

TEST_F(SimTest, AnswersEachCommandAsTheFirmwareIsTold) {
    // Injected after the command, the marker is read first exactly when the command got no answer.
    // A missing answer thus shows as a wrong packet instead of a read that blocks for ever.
    const Packet marker = packetOf({33, 0x5A});
    const Packet custom = packetOf({11, 7});
    struct Case {
        const char* what;
        std::function<void(int box)> setUp;
        std::uint8_t code;
        Packet firstPacket;  // the marker when the command got no answer
    };
    const Case cases[] = {
        {"default", [](int) {}, 0x3F, packetOf({1, 0x3F})},  // a code no firmware part takes
        {"custom", [&](int box) { bus.setAnswer(box, 0x1B, custom); }, 0x1B, custom},
        {"none for the code", [&](int box) { bus.setAnswer(box, 0x17, std::nullopt); }, 0x17,
         marker},
        {"withheld", [&](int box) { bus.setWithholdAnswers(box, true); }, 0x03, marker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Answers and switches set by one case belong to the bus, so each case starts from an
        // empty one and plugs its box anew.
        bus.reset();
        const int box = bus.plug(1);
        c.setUp(box);
        const DriverHandle status = openPipe(box, Pipe::Status);
        const DriverHandle command = openPipe(box, Pipe::Command);
        Packet sent = packetOf({c.code, 1, 2, 3});
        // A non-zero last byte shows that the box captured the whole packet and not just its head.
        sent[63] = 0x3F;
        // The clock is read on both sides of the write, so the time stamped by the box can be
        // bounded without knowing it exactly.
        const std::uint64_t before = Clock::nowMs();
        ASSERT_TRUE(writePacket(command, sent));
        const std::uint64_t after = Clock::nowMs();
        bus.inject(box, marker);

        EXPECT_EQ(readStatus(status), c.firstPacket);
        const auto captured = bus.commands(box);
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0].bytes, sent);
        EXPECT_GE(captured[0].atMs, before);
        EXPECT_LE(captured[0].atMs, after);
        driver.close(status);
        driver.close(command);
    }
}

TEST_F(SimTest, DelayedAnswerFallsDueOnTheClockBehindPacketsSentMeanwhile) {
    // Fifty clock milliseconds pass in a real one, so the delay of 1000 takes about 20 real
    // milliseconds.
    Clock::setSpeed(50);
    const int box = bus.plug(0);
    bus.setAnswerDelay(box, 1000);
    const DriverHandle status = openPipe(box, Pipe::Status);
    const DriverHandle command = openPipe(box, Pipe::Command);
    ASSERT_TRUE(writePacket(command, packetOf({0x2A})));
    bus.inject(box, packetOf({208, 1, 1}));

    // The injected packet was sent after the command but is due at once, so it overtakes the
    // answer, which is still waiting for its time.
    EXPECT_EQ(readStatus(status), packetOf({208, 1, 1}));
    EXPECT_EQ(readStatus(status), packetOf({1, 0x2A}));
    // Only the earliest moment is checked; a loaded machine may deliver the answer any amount
    // later.
    EXPECT_GE(Clock::nowMs(), bus.commands(box).at(0).atMs + 1000);
}

// A held box stands at its time whatever the clock does: it stamps what it takes with that time,
// and an answer due later leaves only once the box goes on.
TEST_F(SimTest, AHeldBoxStandsAtItsTime) {
    Clock::setSpeed(50);
    const int box = bus.plug(0);
    bus.setAnswerDelay(box, 1000);
    const DriverHandle status = openPipe(box, Pipe::Status);
    const DriverHandle command = openPipe(box, Pipe::Command);
    const std::uint64_t held = Clock::nowMs();
    bus.holdTime(box, held);
    ASSERT_TRUE(writePacket(command, packetOf({0x2A})));
    // Exactly the held time, although the clock may have moved on between the hold and the write.
    EXPECT_EQ(bus.commands(box).at(0).atMs, held);
    // Waits until the clock is strictly past the answer's due time, held + 1000. If the box
    // followed the clock, the answer would now be ready and would be read ahead of the packet
    // injected next.
    while (Clock::nowMs() <= held + 1000) {
        std::this_thread::yield();
    }
    // Injected now, and still ahead of the answer that the clock has passed.
    bus.inject(box, packetOf({208, 1, 1}));
    EXPECT_EQ(readStatus(status), packetOf({208, 1, 1}));
    // One millisecond short of the due time: the box has moved, but the answer must stay back,
    // which the blocked read then shows.
    bus.holdTime(box, held + 999);
    std::optional<Packet> answer;
    std::thread reader([&] { answer = readStatus(status); });
    EXPECT_TRUE(bus.waitForBlockedReads(box, Pipe::Status, 1, kWaitMs));
    // The answer is due at exactly held + 1000, not after it, and moving the held time must itself
    // wake the waiting reader; nothing else happens that could.
    bus.holdTime(box, held + 1000);
    // The reader writes the answer without a lock, so it may be looked at only after the join.
    reader.join();
    EXPECT_EQ(answer, packetOf({1, 0x2A}));
}

TEST_F(SimTest, FailsTheNextWriteOnceAndTransfersOnlyInAPipesDirection) {
    const int box = bus.plug(0);
    const DriverHandle command = openPipe(box, Pipe::Command);
    const DriverHandle soundOut = openPipe(box, Pipe::SoundOut);
    const DriverHandle status = openPipe(box, Pipe::Status);

    for (const Pipe pipe : {Pipe::Command, Pipe::SoundOut}) {
        const DriverHandle handle = pipe == Pipe::Command ? command : soundOut;
        // The fault is used up by one write: the first fails, and the same packet sent again goes
        // through.
        bus.failNextWrite(box, pipe);
        EXPECT_FALSE(writePacket(handle, packetOf({0x04})));
        EXPECT_TRUE(writePacket(handle, packetOf({0x04})));
    }
    // The failed writes left no trace: one command and 64 bytes of sound, from the second write of
    // each pair.
    EXPECT_EQ(bus.commands(box).size(), 1u);
    EXPECT_EQ(bus.soundOutBytes(box), 64u);

    std::array<std::uint8_t, 64> buffer{};
    // A command is a whole packet of 64 bytes; one byte less is refused and, as the last check
    // shows, not recorded.
    EXPECT_FALSE(driver.write(command, buffer.data(), 63));
    EXPECT_FALSE(driver.write(status, buffer.data(), 64));
    // Reading from a pipe that only takes data has to fail at once; if it waited like a status
    // read, the test would hang here.
    EXPECT_FALSE(driver.read(command, buffer.data(), 64, nullptr));
    EXPECT_FALSE(driver.read(soundOut, buffer.data(), 64, nullptr));
    EXPECT_EQ(bus.commands(box).size(), 1u);
}

// The box keeps the last 16 MiB of what it was played, in order, however the writes fall.
TEST_F(SimTest, KeepsTheLast16MiBPlayed) {
    constexpr std::size_t kKept = std::size_t{1} << 24;
    const int box = bus.plug(0);
    const DriverHandle soundOut = openPipe(box, Pipe::SoundOut);
    // Byte i of the stream is i mod 251, so that a shift by anything but 251 bytes shows.
    std::vector<std::uint8_t> block(65536 + 300);
    std::uint64_t written = 0;
    auto play = [&](std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            block[i] = static_cast<std::uint8_t>((written + i) % 251);
        }
        ASSERT_TRUE(driver.write(soundOut, block.data(), static_cast<std::uint32_t>(size)));
        written += size;
    };
    // Up to 100 bytes short of what the box keeps, then past it in writes that do not fit it.
    while (written < kKept - 100) {
        // The last write of this loop is cut down to stop exactly 100 bytes short, where
        // everything written must still be there.
        play(std::min<std::size_t>(block.size(), static_cast<std::size_t>(kKept - 100 - written)));
    }
    EXPECT_EQ(bus.playedSound(box).size(), kKept - 100);
    // Four more blocks are written: three reach only 197408 bytes past the limit, and the loop
    // asks for 197508. The first of them crosses the limit, and the others replace older sound.
    while (written < kKept + 3 * block.size()) {
        play(block.size());
    }
    play(512);
    const std::vector<std::uint8_t> played = bus.playedSound(box);
    ASSERT_EQ(played.size(), kKept);
    // The stream position of the oldest byte kept. With four blocks and 512 bytes after the start
    // at 100 short, it is 4 * 65836 - 100 + 512 = 263756, so the first byte played back must be
    // 263756 mod 251 = 206.
    const std::uint64_t first = written - kKept;
    // Mismatches are counted and checked once, since an expectation for each of some 16 million
    // bytes would be slow and, on failure, flood the output.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        wrong += played[i] != (first + i) % 251 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(SimTest, CancelledFailuresDoNotHappen) {
    const int box = bus.plug(0);
    const DriverHandle command = openPipe(box, Pipe::Command);
    const DriverHandle status = openPipe(box, Pipe::Status);
    bus.failNextWrite(box, Pipe::Command);
    bus.failNextRead(box, Pipe::Status);
    // Both faults are still pending here. If either survived, the write or the read that follows
    // would fail.
    bus.cancelPendingFailures(box);
    EXPECT_TRUE(writePacket(command, packetOf({0x3F})));
    EXPECT_EQ(readStatus(status), packetOf({1, 0x3F}));
}

// Each writer sends its own index as the command code, and the default answer carries the code in
// its second byte. Counting the answers by that byte shows a lost, doubled or mixed-up answer, in
// whatever order the writers ran.
TEST_F(SimTest, ConcurrentWritersEachGetTheirAnswer) {
    constexpr int kWriters = 4;
    constexpr int kEach = 50;
    const int box = bus.plug(0);
    const DriverHandle status = openPipe(box, Pipe::Status);
    std::array<int, kWriters> answered{};
    std::thread reader([&] {
        // Reads exactly 4 * 50 = 200 answers; one lost answer would leave the last read waiting.
        for (int i = 0; i < kWriters * kEach; ++i) {
            const std::optional<Packet> answer = readStatus(status);
            ASSERT_TRUE(answer);
            ++answered.at((*answer)[1]);
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Every writer opens the command pipe for itself, so the box serves several handles of
            // one pipe at the same time.
            const DriverHandle command = openPipe(box, Pipe::Command);
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(writePacket(command, packetOf({static_cast<std::uint8_t>(w)})));
            }
            driver.close(command);
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    reader.join();
    // A bound of 0 is enough: the writers have been joined, so all their commands must have
    // arrived.
    EXPECT_TRUE(bus.waitForCommands(box, kWriters * kEach, 0));
    for (const int count : answered) {
        EXPECT_EQ(count, kEach);
    }
}

TEST_F(SimTest, CApiPlugsUnplugsAndInjects) {
    EXPECT_EQ(VelkSim_Plug(4), -1);
    const int box = VelkSim_Plug(2);
    ASSERT_GE(box, 0);
    const DriverHandle status = openPipe(box, Pipe::Status);
    const Packet packet = packetOf({7, 0x0B});
    EXPECT_EQ(VelkSim_InjectStatus(box, packet.data()), 1);
    // A null packet is refused and queues nothing, so the read that follows gets the packet
    // injected before it.
    EXPECT_EQ(VelkSim_InjectStatus(box, nullptr), 0);
    EXPECT_EQ(readStatus(status), packet);

    VelkSim_Unplug(box);
    EXPECT_FALSE(bus.isPlugged(box));
    EXPECT_EQ(VelkSim_InjectStatus(box, packet.data()), 0);
    VelkSim_Replug(box);
    EXPECT_TRUE(bus.isPlugged(box));
    // No box has this number. Unplugging it must be harmless, and injecting into it reports 0, as
    // for an unplugged box.
    VelkSim_Unplug(box + 100);
    EXPECT_EQ(VelkSim_InjectStatus(box + 100, packet.data()), 0);
    driver.close(status);
}

// The choice of backend reads the environment, so these tests set it and put it back.
using velk::test::setEnvironment;

// Returns a copy, because the pointer from getenv may no longer hold once the variable is changed,
// as these tests do. An empty optional means unset, which TearDown has to tell from an empty
// value.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Leaves the process as it found it: the same backend in use, the same environment.
class DriverChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before Restore, which drops the choice of backend and with it the name to go back
        // to.
        previousDriver_ = velk::platform::driver().name();
        Restore();
    }
    void TearDown() override {
        // The choice has to be dropped first: once a backend is in use, selectDriver refuses a
        // different one, and the last line of TearDown could not bring the earlier one back.
        Restore();
        setEnvironment("QX_DRIVER", previousChoice_ ? previousChoice_->c_str() : nullptr);
        setEnvironment("QX_SIM_BOXES", previousBoxes_ ? previousBoxes_->c_str() : nullptr);
        EXPECT_TRUE(velk::platform::selectDriver(previousDriver_));
    }
    // Returns to the state before the first use: neither variable set, no backend chosen and no
    // box plugged. The bus is reset as well because choosing the simulator through the environment
    // plugs boxes into it.
    static void Restore() {
        setEnvironment("QX_DRIVER", nullptr);
        setEnvironment("QX_SIM_BOXES", nullptr);
        velk::platform::resetDriverChoiceForTests();
        SimBus::instance().reset();
    }

private:
    const char* previousDriver_ = nullptr;
    // Initialised when the fixture is constructed, before SetUp clears the variables.
    const std::optional<std::string> previousChoice_ = environment("QX_DRIVER");
    const std::optional<std::string> previousBoxes_ = environment("QX_SIM_BOXES");
};

TEST_F(DriverChoiceTest, SelectingWorksOnlyBeforeTheFirstUseAndPublishesNothing) {
    // A refused name must leave the choice open, or the valid selection after it would fail.
    EXPECT_FALSE(velk::platform::selectDriver("nonsense"));
    EXPECT_FALSE(velk::platform::selectDriver(nullptr));
    EXPECT_TRUE(velk::platform::selectDriver("sim"));
    Driver& chosen = velk::platform::driver();
    EXPECT_STREQ(chosen.name(), "sim");
    // Once the backend is in use, naming it again still succeeds; only a different name is
    // refused, and the driver object stays the same.
    EXPECT_TRUE(velk::platform::selectDriver("sim"));
    EXPECT_FALSE(velk::platform::selectDriver("absent"));
    EXPECT_EQ(&velk::platform::driver(), &chosen);
    // Selecting the simulator by name plugs no box, unlike choosing it through QX_DRIVER, which
    // plugs one for device 0 when QX_SIM_BOXES is unset.
    for (int device = 0; device < velk::sim::kDeviceNumbers; ++device) {
        EXPECT_TRUE(enumerate(chosen, device).empty());
    }
}

TEST_F(DriverChoiceTest, EnvironmentChoosesTheBackendAndTheSimulatedBoxes) {
    struct Case {
        const char* driver;
        const char* boxes;
        std::array<std::size_t, 4> perDevice;
    };
    // In the second list 1 counts once and 3 twice, since repeats add boxes; the space is ignored,
    // and x and 9 are skipped because they name no device from 0 to 3. A list with no number in it
    // gives no box at all, which differs from an unset one.
    const Case cases[] = {
        {"sim", nullptr, {1, 0, 0, 0}},
        {"sim", "1, 3,x,3,9", {0, 1, 0, 2}},
        {"sim", ",", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxes != nullptr ? c.boxes : "(unset)");
        // Needed for each case: the backend and its boxes are settled at the first use, so the new
        // variables would otherwise have no effect.
        Restore();
        setEnvironment("QX_DRIVER", c.driver);
        setEnvironment("QX_SIM_BOXES", c.boxes);
        Driver& chosen = velk::platform::driver();
        EXPECT_STREQ(chosen.name(), c.driver);
        for (int device = 0; device < velk::sim::kDeviceNumbers; ++device) {
            EXPECT_EQ(enumerate(chosen, device).size(), c.perDevice[device]) << device;
        }
    }

    // Unset: the platform's own backend, which finds no box here.
    Restore();
    Driver& platformDefault = velk::platform::driver();
#ifdef _WIN32
    EXPECT_STREQ(platformDefault.name(), "win32");
#else
    EXPECT_STREQ(platformDefault.name(), "absent");
#endif
    EXPECT_TRUE(enumerate(platformDefault, 0).empty());
    EXPECT_EQ(platformDefault.open("\\\\?\\usb#anything\\QXDrv0"), kInvalidHandle);

    // The Windows backend for the test driver under wine, chosen by its name only.
    Restore();
    setEnvironment("QX_DRIVER", "win32-wine");
    Driver& wine = velk::platform::driver();
#ifdef _WIN32
    EXPECT_STREQ(wine.name(), "win32-wine");
    EXPECT_TRUE(enumerate(wine, 0).empty());
#else
    // Elsewhere this name selects nothing of its own and leads to the very object that the
    // platform's default gave.
    EXPECT_EQ(&wine, &platformDefault);
#endif
}

#ifdef _WIN32
// What wine's SetupAPI reports as "\\?\X" the wine-path backend hands on as "\\.\X "; any
// other path stays as it is.
TEST(WinePathTest, OnlyAVerbatimPathBecomesADevicePathWithASpaceAtItsEnd) {
    // The prefix counts only with all four characters. Cut to three it stays as it is, while the
    // bare prefix is converted and still gets its space. A path that already begins with the
    // device prefix gets no space.
    const std::pair<std::string, std::string> cases[] = {
        {"\\\\?\\root#qxbox#0000#{guid}", "\\\\.\\root#qxbox#0000#{guid} "},
        {"\\\\?\\", "\\\\.\\ "},
        {"\\\\.\\X", "\\\\.\\X"},
        {"\\\\?", "\\\\?"},
        {"", ""},
    };
    for (const auto& [reported, opened] : cases) {
        EXPECT_EQ(velk::platform::winePath(reported), opened) << reported;
    }
}
#endif

}  // namespace
