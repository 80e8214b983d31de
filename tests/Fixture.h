// The shared fixture: a fresh simulated box, a clock that runs as fast as the test wants,
// notices captured instead of shown, and a check that every worker ended.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Velk/Velk.h"
#include "Velk/platform/Clock.h"
#include "Velk/platform/Notice.h"
#include "Velk/platform/Thread.h"
#include "Velk/sim/SimBus.h"
#include "Velk/transport/DeviceSlot.h"

namespace velk::test {

using sim::Packet;
using sim::Pipe;
using sim::SimBus;

inline Packet packetOf(std::initializer_list<std::uint8_t> bytes) {
    Packet p{};
    std::size_t i = 0;
    for (std::uint8_t b : bytes) {
        p[i++] = b;
    }
    return p;
}

// The slot's caller record, read and written under its lock as the reader and the decode do:
// a test that looks at it while the reader runs sees one whole message.
using CallerRecord = decltype(transport::LineState::callerBuf);

inline CallerRecord callerRecord(transport::DeviceSlot& s) {
    CallerRecord record;
    platform::MutexLock held(s.line.callerLock);
    std::copy(std::begin(s.line.callerBuf), std::end(s.line.callerBuf), record.begin());
    return record;
}

inline void setCallerRecord(transport::DeviceSlot& s, const CallerRecord& record) {
    platform::MutexLock held(s.line.callerLock);
    std::copy(record.begin(), record.end(), std::begin(s.line.callerBuf));
}

// Polls a condition in real time up to a generous bound: for states the workers reach by
// themselves, never as a measure of how long they take.
inline bool eventually(const std::function<bool()>& condition, int realMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Counts the sleeps of one length made by threads of one name ("" for the test's own thread).
class SleepCounter {
public:
    ~SleepCounter() { platform::Clock::setSleepHook({}); }
    std::atomic<int> count{0};
    void install(std::string threadName, std::uint32_t ms) {
        platform::Clock::setSleepHook([this, threadName, ms](std::uint32_t sleepMs) {
            if (sleepMs == ms && threadName == platform::currentThreadName()) {
                count.fetch_add(1);
            }
        });
    }
};

// Records, in order, the lengths of the sleeps made by threads of one name.
class SleepLog {
public:
    ~SleepLog() { platform::Clock::setSleepHook({}); }
    void install(std::string threadName) {
        platform::Clock::setSleepHook([this, threadName](std::uint32_t ms) {
            if (threadName == platform::currentThreadName()) {
                std::lock_guard<std::mutex> guard(lock_);
                lengths_.push_back(ms);
            }
        });
    }
    std::vector<std::uint32_t> lengths() {
        std::lock_guard<std::mutex> guard(lock_);
        return lengths_;
    }

private:
    std::mutex lock_;
    std::vector<std::uint32_t> lengths_;
};

class DeviceTest : public ::testing::Test {
protected:
    // Clock milliseconds per real millisecond for the test; tests that race the workers
    // against a bound of the library keep real time.
    explicit DeviceTest(std::uint32_t speed = 20) : speed_(speed) {}

    void SetUp() override {
        SimBus::instance().reset();
        platform::Clock::setSpeed(speed_);
        platform::setNoticeHandler(&DeviceTest::onNotice, this);
    }

    void TearDown() override {
        platform::Clock::setSleepHook({});
        releaseNotices();
        platform::Clock::setSpeed(1000);
        // Only devices a test opened: a device never opened keeps its status word 0.
        for (int device = 0; device < transport::DEVICE_SLOTS; ++device) {
            const transport::DeviceSlot& s = slot(device);
            if (s.watcherAlive.load() + s.readerAlive.load() + s.writerAlive.load() +
                    s.recorderAlive.load() + s.playerAlive.load() >
                0) {
                CHusb_IO(device).ExistUSB_IO();
            }
        }
        // Unplugging wakes a reader that a close left blocked in its read.
        SimBus::instance().reset();
        EXPECT_TRUE(eventually([] { return platform::liveThreads() == 0; }))
            << platform::liveThreads() << " worker threads still run";
        platform::setNoticeHandler(nullptr, nullptr);
    }

    SimBus& bus() { return SimBus::instance(); }
    static transport::DeviceSlot& slot(int device) { return *transport::findSlot(device); }

    // The clock time at which the box took the last command with this code; 0 when none came.
    std::uint64_t commandTime(int box, std::uint8_t code) {
        std::uint64_t ms = 0;
        for (const sim::CapturedCommand& c : bus().commands(box)) {
            ms = c.bytes[0] == code ? c.atMs : ms;
        }
        return ms;
    }

    // Lets the clock run up to ms.
    static void waitForClock(std::uint64_t ms) {
        ASSERT_TRUE(eventually([&] { return platform::Clock::nowMs() >= ms; }));
    }

    // Plugs a box in under the device number; returns the box.
    virtual int plugBox(int device) { return bus().plug(device); }

    // Opens device `device` with a box plugged in and waits for the connection.
    int plugAndOpen(CHusb_IO& handle) {
        const int box = plugBox(handle.deviceNumber);
        handle.InitialUSB_IO();
        EXPECT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
        return box;
    }

    // Notices: captured in UTF-8; with holdNotices() the watcher blocks in the notice as it
    // does in a message box until releaseNotices().
    std::vector<std::string> notices() {
        std::lock_guard<std::mutex> guard(noticeLock_);
        return notices_;
    }
    void holdNotices() {
        std::lock_guard<std::mutex> guard(noticeLock_);
        holding_ = true;
    }
    void releaseNotices() {
        {
            std::lock_guard<std::mutex> guard(noticeLock_);
            holding_ = false;
        }
        noticeReleased_.notify_all();
    }

private:
    static void onNotice(const char* utf8, void* context) {
        auto* self = static_cast<DeviceTest*>(context);
        std::unique_lock<std::mutex> guard(self->noticeLock_);
        self->notices_.emplace_back(utf8);
        self->noticeReleased_.wait(guard, [self] { return !self->holding_; });
    }

    std::uint32_t speed_;
    std::mutex noticeLock_;
    std::condition_variable noticeReleased_;
    std::vector<std::string> notices_;
    bool holding_ = false;
};

}  // namespace velk::test
