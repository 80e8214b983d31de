// The library's Windows backend against the test driver under wine: what it finds, what it opens.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoxDriver.h"
#include "BoxHost.h"
#include "Velk/platform/Win32Driver.h"
#include "Velk/sim/SimBus.h"
#include "Velk/sim/SimInterfaceClass.h"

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
    std::string command = "\"" + besideThisProgram("velk_driver_pipe_reader.exe") + "\" \"" +
                          path_ + "\\QXDrv0\" VelkDriverTestEnd";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child));
    EXPECT_TRUE(bus.waitForBlockedReads(box_, sim::Pipe::Status, 1, kWaitMs));
    EXPECT_EQ(bus.openHandles(box_), 1);

    SetEvent(end);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, kWaitMs), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    // The driver hears of the close after the process has ended: wait for the box to see it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (bus.openHandles(box_) != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(bus.openHandles(box_), 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(end);
}

}  // namespace
}  // namespace velk::test
