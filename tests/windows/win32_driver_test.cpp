// The library's Windows backend against the test driver under wine: what it finds, what it opens.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoxDriver.h"
#include "BoxHost.h"
#include "LineSoundSpans.h"
#include "SoundFixture.h"
#include "Velk/platform/Win32Driver.h"
#include "Velk/platform/WinePathDriver.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimInterfaceClass.h"
#include "Velk/transport/CommandChannel.h"
#include "WindowsChildProcess.h"

namespace velk::test {
namespace {

using platform::kInvalidHandle;

TEST(Win32DriverTest, FindsAPluggedBoxOpensItsPipesAndLosesItWhenUnplugged) {
    BoxDriver& driver = BoxDriver::instance();
    ASSERT_TRUE(driver.ready()) << driver.error();
    const platform::Guid interfaceClass = sim::interfaceClassOf(2);
    ASSERT_TRUE(waitForInterfaces(interfaceClass, 0, 5000));

    ASSERT_TRUE(driver.plug(0, interfaceClass));
    std::string path;
    ASSERT_TRUE(waitForInterfaces(interfaceClass, 1, 5000, &path));
    EXPECT_TRUE(waitForInterfaces(sim::interfaceClassOf(1), 0, 0)) << "published on one class";

    platform::Win32Driver backend;
    const platform::DriverHandle interfaceHandle = backend.open(path.c_str());
    EXPECT_NE(interfaceHandle, kInvalidHandle) << path;
    backend.close(interfaceHandle);
    for (int pipe = 0; pipe < 4; ++pipe) {
        const std::string pipePath = path + "\\QXDrv" + std::to_string(pipe);
        const platform::DriverHandle handle = backend.open(pipePath.c_str());
        EXPECT_NE(handle, kInvalidHandle) << pipePath;
        backend.close(handle);
    }

    ASSERT_TRUE(driver.unplug(0));
    EXPECT_TRUE(waitForInterfaces(interfaceClass, 0, 5000));
    EXPECT_EQ(backend.open((path + "\\QXDrv0").c_str()), kInvalidHandle);
}

constexpr std::uint32_t kPipeReset = 0x220008;

struct Read {
    bool done;
    std::vector<std::uint8_t> bytes;  // what was read
};

// A read on its own thread, which owns what it uses, so that a read that never ends fails the
// test (the future is never ready) instead of hanging it.
std::future<Read> startRead(platform::DriverHandle handle, std::uint32_t size) {
    auto read = std::make_shared<std::promise<Read>>();
    std::future<Read> result = read->get_future();
    std::thread([read, handle, size] {
        platform::Win32Driver reader;
        std::vector<std::uint8_t> buffer(size);
        std::uint32_t transferred = 0;
        const bool done = reader.read(handle, buffer.data(), size, &transferred);
        buffer.resize(done ? transferred : 0);
        read->set_value(Read{done, std::move(buffer)});
    }).detach();
    return result;
}
constexpr unsigned kWaitMs = 10000;  // bound of every wait for wine or another thread

// A program beside this one run as a child process.
class ChildProcess : public WindowsChildProcess {
public:
    ChildProcess(const char* program, const std::string& arguments)
        : WindowsChildProcess(besideThisProgram(program), arguments) {}
};

// A box of SimBus behind the driver, found through the Windows backend.
class Win32BoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BoxDriver::instance().ready()) << BoxDriver::instance().error();
        sim::SimBus::instance().reset();
        ASSERT_TRUE(host_.running());
        const std::optional<int> plugged = host_.plug(kDevice);
        ASSERT_TRUE(plugged);
        box_ = *plugged;
        ASSERT_TRUE(waitForInterfaces(sim::interfaceClassOf(kDevice), 1, kWaitMs, &path_));
    }

    platform::DriverHandle openPipe(sim::Pipe pipe) {
        return backend_.open((path_ + "\\QXDrv" + std::to_string(static_cast<int>(pipe))).c_str());
    }

    // Writes a command packet with the code on the command pipe and reads the box's answer on
    // the status pipe; the box has then received expectedCommands commands in all.
    void roundTrip(std::uint8_t code, std::size_t expectedCommands);

    static constexpr int kDevice = 1;
    BoxHost host_;
    int box_ = -1;
    std::string path_;
    platform::Win32Driver backend_;
};

TEST_F(Win32BoxTest, ACommandWrittenOnItsPipeIsAnsweredOnTheStatusPipe) {
    roundTrip(0x1B, 1);
}

// A failed read leaves the pipe as it was until the host resets it; the box is found, opened and
// answers again after it was unplugged and plugged back.
TEST_F(Win32BoxTest, APipeIsResetAfterAFailedReadAndTheBoxServesAgainAfterReplug) {
    const platform::DriverHandle status = openPipe(sim::Pipe::Status);
    ASSERT_NE(status, kInvalidHandle);
    sim::SimBus::instance().failNextRead(box_, sim::Pipe::Status);
    sim::SimBus::instance().inject(box_, sim::Packet{});
    std::array<std::uint8_t, 64> buffer{};
    std::uint32_t transferred = 0;
    EXPECT_FALSE(backend_.read(status, buffer.data(), 64, &transferred));
    EXPECT_EQ(sim::SimBus::instance().pipeResets(box_, sim::Pipe::Status), 0);
    EXPECT_TRUE(backend_.control(status, kPipeReset, nullptr, 0, nullptr, 0));
    EXPECT_EQ(sim::SimBus::instance().pipeResets(box_, sim::Pipe::Status), 1);
    EXPECT_TRUE(backend_.read(status, buffer.data(), 64, &transferred));
    EXPECT_EQ(transferred, 64u);
    backend_.close(status);

    ASSERT_TRUE(host_.unplug(kDevice));
    ASSERT_TRUE(waitForInterfaces(sim::interfaceClassOf(kDevice), 0, kWaitMs));
    ASSERT_TRUE(host_.replug(box_));
    ASSERT_TRUE(waitForInterfaces(sim::interfaceClassOf(kDevice), 1, kWaitMs, &path_));
    roundTrip(0x1C, 1);
}

void Win32BoxTest::roundTrip(std::uint8_t code, std::size_t expectedCommands) {
    sim::Packet answer{};
    answer[0] = 1;
    answer[1] = code;
    answer[63] = 0xA5;
    sim::SimBus::instance().setAnswer(box_, code, answer);
    const platform::DriverHandle status = openPipe(sim::Pipe::Status);
    const platform::DriverHandle command = openPipe(sim::Pipe::Command);
    ASSERT_NE(status, kInvalidHandle);
    ASSERT_NE(command, kInvalidHandle);

    sim::Packet sent{};
    sent[0] = code;
    sent[5] = 0x42;
    ASSERT_TRUE(backend_.write(command, sent.data(), static_cast<std::uint32_t>(sent.size())));
    sim::Packet got{};
    std::uint32_t transferred = 0;
    ASSERT_TRUE(
        backend_.read(status, got.data(), static_cast<std::uint32_t>(got.size()), &transferred));
    EXPECT_EQ(transferred, got.size());
    EXPECT_EQ(got, answer);
    const std::vector<sim::CapturedCommand> commands = sim::SimBus::instance().commands(box_);
    ASSERT_EQ(commands.size(), expectedCommands);
    EXPECT_EQ(commands.back().bytes, sent);
    backend_.close(command);
    backend_.close(status);
}

// A read blocked in the driver ends, failed, when its handle is closed or the box goes; the
// box then holds no read of it.
TEST_F(Win32BoxTest, ABlockedReadFailsWhenItsHandleClosesOrTheBoxIsUnplugged) {
    for (const bool unplug : {false, true}) {
        SCOPED_TRACE(unplug ? "unplugged" : "handle closed");
        const platform::DriverHandle status = openPipe(sim::Pipe::Status);
        ASSERT_NE(status, kInvalidHandle);
        std::future<Read> result = startRead(status, 64);
        ASSERT_TRUE(
            sim::SimBus::instance().waitForBlockedReads(box_, sim::Pipe::Status, 1, kWaitMs));
        EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        if (unplug) {
            ASSERT_TRUE(host_.unplug(kDevice));
        } else {
            backend_.close(status);
        }
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
        EXPECT_FALSE(result.get().done);
        if (unplug) {
            EXPECT_TRUE(waitForInterfaces(sim::interfaceClassOf(kDevice), 0, kWaitMs));
            EXPECT_EQ(openPipe(sim::Pipe::Status), kInvalidHandle);
            backend_.close(status);
        }
    }
}

// The sound-in stream reads in packet pairs through the driver, and what is written on the
// sound-out pipe reaches the box.
TEST_F(Win32BoxTest, TheSoundStreamIsReadAndPlayedSoundReachesTheBox) {
    sim::SimBus& bus = sim::SimBus::instance();
    bus.setSoundFlatOut(box_, true);
    const platform::DriverHandle command = openPipe(sim::Pipe::Command);
    const platform::DriverHandle soundIn = openPipe(sim::Pipe::SoundIn);
    const platform::DriverHandle soundOut = openPipe(sim::Pipe::SoundOut);
    ASSERT_NE(command, kInvalidHandle);
    ASSERT_NE(soundIn, kInvalidHandle);
    ASSERT_NE(soundOut, kInvalidHandle);

    sim::Packet record{};
    record[0] = 0x07;
    record[1] = 1;
    ASSERT_TRUE(backend_.write(command, record.data(), static_cast<std::uint32_t>(record.size())));
    std::future<Read> pair = startRead(soundIn, 512);
    ASSERT_EQ(pair.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    const Read got = pair.get();
    ASSERT_TRUE(got.done);
    ASSERT_EQ(got.bytes.size(), 512u);
    EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.begin() + 4), "stcq");
    EXPECT_EQ(std::string(got.bytes.begin() + 256, got.bytes.begin() + 260), "stcq");

    std::vector<std::uint8_t> played(256);
    for (std::size_t i = 0; i < played.size(); ++i) {
        played[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_TRUE(backend_.write(soundOut, played.data(), static_cast<std::uint32_t>(played.size())));
    EXPECT_EQ(bus.soundOutBytes(box_), 256u);
    EXPECT_EQ(bus.playedSound(box_), played);
    backend_.close(soundOut);
    backend_.close(soundIn);
    backend_.close(command);
}

// A process that ends with a read blocked on a pipe lets go of the pipe: the box sees the file
// closed and its read end.
TEST_F(Win32BoxTest, AProcessThatExitsWithAPipeOpenAndAReadBlockedLetsGoOfIt) {
    sim::SimBus& bus = sim::SimBus::instance();
    const HANDLE end = CreateEventA(nullptr, TRUE, FALSE, "VelkDriverTestEnd");
    ASSERT_NE(end, nullptr);
    const ChildProcess child("velk_driver_pipe_reader.exe",
                             "\"" + path_ + "\\QXDrv0\" VelkDriverTestEnd");
    ASSERT_TRUE(child.started());
    EXPECT_TRUE(bus.waitForBlockedReads(box_, sim::Pipe::Status, 1, kWaitMs));
    EXPECT_EQ(bus.openHandles(box_), 1);

    SetEvent(end);
    ASSERT_EQ(child.exitCode(kWaitMs), std::optional<DWORD>(0));
    // The driver hears of the close after the process has ended: wait for the box to see it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (bus.openHandles(box_) != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(bus.openHandles(box_), 0);
    CloseHandle(end);
}

// The library's own open, workers and transfers through the Windows backend and the test
// driver: the wine-path backend (platform/WinePathDriver.h) is the process's driver, and a box of
// SimBus, plugged through the box host, answers behind the driver. Real time: the workers race
// wine, and the open its bound.
class DriverPathTest : public SoundTest {
protected:
    DriverPathTest() : SoundTest(1) {}

    void SetUp() override {
        ASSERT_TRUE(BoxDriver::instance().ready()) << BoxDriver::instance().error();
        ASSERT_TRUE(host_.running());
        platform::installDriverForTests(platform::WinePathDriver::instance());
        SoundTest::SetUp();
    }

    void TearDown() override {
        SoundTest::TearDown();
        platform::resetDriverChoiceForTests();
    }

    int plugBox(int device) override {
        const std::optional<int> plugged = host_.plug(device);
        EXPECT_TRUE(plugged);
        EXPECT_TRUE(waitForInterfaces(sim::interfaceClassOf(device), 1, kWaitMs));
        return plugged.value_or(-1);
    }

    // Real milliseconds since start, for the figures the test prints.
    static long long msSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    void recordCall(const std::string& number, SimBus::CallerIdForm form, const std::string& file);

    BoxHost host_;
};

constexpr int kConnectedBits = TS_NOT_CONNECTED | TS_LINK_LOST | TS_PROBED;

// The library finds the box through SetupAPI, opens its interface and pipes and probes it; a
// close lets go of every handle, and a second open is connected within its own bound.
TEST_F(DriverPathTest, TheLibraryOpensTheBoxThroughTheDriverAndAgainWithinItsBound) {
    for (const int opens : {1, 2}) {
        SCOPED_TRACE(opens);
        if (opens == 2) {
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(handle.ExistUSB_IO(), 1);
            const long long closeMs = msSince(start);
            ASSERT_TRUE(eventually([&] { return bus().openHandles(box) == 0; }));
            start = std::chrono::steady_clock::now();
            EXPECT_EQ(handle.InitialUSB_IO(), 1);
            EXPECT_EQ(handle.IfConnectUSB(), 0);
            std::printf("[ figures  ] through the driver: open %lld ms, close %lld ms\n",
                        msSince(start), closeMs);
        }
        EXPECT_EQ(handle.GetTelStatus() & kConnectedBits, static_cast<int>(TS_PROBED));
        EXPECT_EQ(s().pipesOpen.load(), 4u);
        // The host opens the box's end of a file at the file's first request: the reader's.
        EXPECT_EQ(bus().opens(box, Pipe::Status), opens);
    }
}

// A command of each family goes through the writer's WriteFile and its answer through the
// reader's ReadFile.
TEST_F(DriverPathTest, ACommandOfEachFamilyIsAnsweredThroughTheDriver) {
    SimBus::Identity identity{};
    identity.temperature = 0x5A;
    bus().setIdentity(box, identity);
    unsigned char out[32];
    auto received = [&](const Packet& packet) {
        return [this, packet] { return bus().commands(box).back().bytes == packet; };
    };
    struct Case {
        const char* call;
        std::function<int()> send;
        int result;
        std::function<bool()> boxState;
    };
    const Case cases[] = {
        {"PickUp", [&] { return handle.PickUp(); }, 1, [&] { return bus().lineOffHook(box); }},
        {"SetNextCallDelay", [&] { return handle.SetNextCallDelay(1000); }, 1,
         received(packetOf({0x17, 232}))},
        {"SetContinueReturn450Hz", [&] { return handle.SetContinueReturn450Hz(300); }, 1,
         received(packetOf({0x0D, 44}))},
        {"SetAmp", [&] { return handle.SetAmp(300); }, 1, received(packetOf({0x27, 44}))},
        {"ReadModuleNmb", [&] { return handle.ReadModuleNmb(out); }, 1, received(packetOf({0x1E}))},
        {"ReadSTM32Temp", [&] { return handle.ReadSTM32Temp(); }, 0x5A, [] { return true; }},
        {"FS_Open", [&] { return handle.FS_Open(); }, 1, received(packetOf({0x12, 0}))},
        {"Test_U2", [&] { return handle.Test_U2(0x5A); }, 1, received(packetOf({0xE0, 0x5A}))},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.send(), c.result) << c.call;
        EXPECT_EQ(bus().commands(box).size(), ++sent) << c.call;
        EXPECT_TRUE(c.boxState()) << c.call;
    }
}

// A close while the reader is blocked in its ReadFile: the box's answer to the close's command
// wakes it, and the close waits for it. A box that answers nothing leaves it blocked; the device
// opens again beside it, and when its read fails at last it ends without touching the new
// connection.
TEST_F(DriverPathTest, ACloseWhileTheReaderIsBlockedInItsReadLetsTheDeviceOpenAgain) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the close's command answered" : "answers withheld");
        ASSERT_TRUE(eventually([&] { return bus().pipeHandles(box, Pipe::Status).size() == 1; }));
        const platform::DriverHandle reader = bus().pipeHandles(box, Pipe::Status).at(0);
        ASSERT_TRUE(bus().waitForBlockedReads(box, Pipe::Status, 1, kWaitMs));
        bus().setWithholdAnswers(box, !answered);
        // Every wait of a close whose command nobody answers runs out: let them run fast.
        platform::Clock::setSpeed(answered ? 1 : 200);
        EXPECT_EQ(handle.ExistUSB_IO(), 1);
        platform::Clock::setSpeed(1);
        EXPECT_EQ(s().readerAlive.load(), answered ? 0 : 1);

        bus().setWithholdAnswers(box, false);
        EXPECT_EQ(handle.InitialUSB_IO(), 1);
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
        if (!answered) {
            bus().failHandle(box, reader);
            ASSERT_TRUE(eventually([] { return platform::liveThreads() == 5; }));
        }
        EXPECT_EQ(handle.GetTelStatus() & kConnectedBits, static_cast<int>(TS_PROBED));
        EXPECT_EQ(s().pipesOpen.load(), 4u);
        EXPECT_EQ(s().readerOnline.load(), 1);
        EXPECT_EQ(transport::sendAndWait(0, transport::makeCommand(0x1B), 30), 1);
    }
}

// The box unplugged while it records or plays: the job ends, and the box plugged back is found
// again and takes the next job.
TEST_F(DriverPathTest, UnpluggingDuringASoundJobEndsItAndThePluggedBackBoxServesAgain) {
    const std::string recording = path("unplugged.wav");
    const std::string played = makeWav("played.wav", patternSound(400 * 512));
    struct Case {
        const char* job;
        std::function<void()> start;
        std::function<bool()> ended;
        std::function<int()> stop;
        std::function<void()> again;
    };
    const Case cases[] = {
        {"recording",
         [&] {
             ASSERT_EQ(handle.StartReadSound(recording.c_str(), 1), 1);
             recordAtLeast(500);
         },
         [&] { return s().recorder.startFlag.load() == 0; }, [&] { return handle.StopReadSound(); },
         [&] { expectARecordingRecords(recording); }},
        {"playback",
         [&] {
             ASSERT_EQ(handle.StartPlaySound(played.c_str(), 0, 1, 0, 0), 1);
             ASSERT_TRUE(eventually([&] { return !bus().playedSound(box).empty(); }));
         },
         [&] { return s().player.playFinished.load() == 1; },
         [&] { return handle.StopPlaySound(); },
         [&] {
             EXPECT_EQ(handle.StopPlaySound(), 1);
             expectAPlaybackPlays("again.wav");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        c.start();
        ASSERT_TRUE(host_.unplug(0));
        // The job's worker and the reader each see the loss in their own transfer, in either
        // order: the stop tells the loss once the reader has seen it too.
        ASSERT_TRUE(eventually([&] { return c.ended() && handle.IfConnectUSB() == 1; }));
        EXPECT_EQ(c.stop(), -1);  // not connected
        // The reader has paused after the loss and looks for the box again.
        ASSERT_TRUE(eventually([&] { return s().pipesOpen.load() == 0; }));

        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(host_.replug(box));
        ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
        std::printf("[ figures  ] through the driver: re-plug to connected %lld ms\n",
                    msSince(start));
        c.again();
    }
}

// A process that ends with the library's device open, its reader blocked in ReadFile and the
// other workers waiting: the library leaves the end to the system (no worker is asked to stop,
// nothing it uses is destroyed), so the process ends at once and cleanly, the system closes
// every handle it held, and the box's next user opens it as usual.
TEST_F(DriverPathTest, AProcessThatExitsWithTheDeviceOpenLetsGoOfTheBox) {
    // The child is the box's only user.
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    ASSERT_TRUE(eventually([&] { return bus().openHandles(box) == 0; }));
    const HANDLE connected = CreateEventA(nullptr, TRUE, FALSE, "VelkHolderConnected");
    const HANDLE end = CreateEventA(nullptr, TRUE, FALSE, "VelkHolderEnd");
    ASSERT_NE(connected, nullptr);
    ASSERT_NE(end, nullptr);
    const ChildProcess child("velk_driver_device_holder.exe", "VelkHolderConnected VelkHolderEnd");
    ASSERT_TRUE(child.started());
    const HANDLE either[] = {connected, child.process()};
    ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, kWaitMs), WAIT_OBJECT_0)
        << "the child ended first: " << child.exitCode(0).value_or(STILL_ACTIVE);
    // Its reader is blocked in its read: the host opens the box's end of a file at the file's
    // first request, the reader's after the fixture's.
    EXPECT_TRUE(bus().waitForBlockedReads(box, Pipe::Status, 1, kWaitMs));
    EXPECT_EQ(bus().opens(box, Pipe::Status), 2);
    const std::size_t commandsWhileHeld = bus().commands(box).size();

    const auto start = std::chrono::steady_clock::now();
    SetEvent(end);
    ASSERT_EQ(child.exitCode(kWaitMs), std::optional<DWORD>(0));
    const long long exitMs = msSince(start);
    // The driver hears of the closes after the process has ended.
    ASSERT_TRUE(eventually([&] { return bus().openHandles(box) == 0; }));
    // The device was still open as the process ended: a close would have sent its command.
    EXPECT_EQ(bus().commands(box).size(), commandsWhileHeld);
    std::printf("[ figures  ] through the driver: exit with the device open %lld ms\n", exitMs);
    CloseHandle(end);
    CloseHandle(connected);

    EXPECT_EQ(handle.InitialUSB_IO(), 1);
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    EXPECT_EQ(handle.GetTelStatus() & kConnectedBits, static_cast<int>(TS_PROBED));
    EXPECT_EQ(transport::sendAndWait(0, transport::makeCommand(0x1B), 30), 1);
    EXPECT_EQ(bus().opens(box, Pipe::Status), 3);
}

// Records a scripted call through the driver into file: the file holds the whole stream,
// without a gap, since the call's signals sit in it exactly where the call put them on the line.
void DriverPathTest::recordCall(const std::string& number, SimBus::CallerIdForm form,
                                const std::string& file) {
    ASSERT_TRUE(bus().setRingCadence(box, {300, sim::kMinRingOffMs, 1}));
    ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
    const std::uint64_t startMs = commandTime(box, 7);
    const std::optional<SimBus::ScriptedCall> call = bus().playCall(box, number, form);
    ASSERT_TRUE(call);
    std::vector<Span> soundMs;
    addCallSound(*call, soundMs);
    ASSERT_FALSE(soundMs.empty());
    const auto bytes =
        static_cast<std::int32_t>((soundMs.back().to + 500 - startMs) * kSamplesPerMs);
    recordAtLeast(bytes);
    const int length = handle.StopReadSound();
    ASSERT_GE(length, 48 + bytes);
    EXPECT_EQ(bus().soundPairsLost(box), 0u);
    const Bytes recorded = readFile(file);
    ASSERT_EQ(recorded.size(), static_cast<std::size_t>(length));
    expectSoundExactlyAt(Bytes(recorded.begin() + 48, recorded.end()), soundMs, startMs);
}

TEST_F(DriverPathTest, ARecordedCallHoldsTheWholeStream) {
    recordCall("12", SimBus::CallerIdForm::Dtmf, path("call.wav"));
}

// A call whose number comes in a Bell 202 single data message, left beside this program for
// the analysis on Linux (velk_win32_driver_call_analysis), which decodes the number from it.
TEST_F(DriverPathTest, ARecordedCallWithAnFskNumberIsLeftForTheAnalysis) {
    const std::string file = besideThisProgram(VELK_DRIVER_CALL_FILE);
    // Never an older run's recording for the analysis.
    DeleteFileA(file.c_str());
    recordCall(VELK_DRIVER_CALL_NUMBER, SimBus::CallerIdForm::Single, file);
}

// A file played to its end reaches the box whole, through the player's WriteFile.
TEST_F(DriverPathTest, APlayedFileReachesTheBox) {
    ASSERT_TRUE(bus().playedSound(box).empty());
    expectAPlaybackPlays("played.wav");
}

}  // namespace
}  // namespace velk::test
