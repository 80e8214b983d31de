// The fixture of the sound tests: an open device with its box, a scratch folder for the files,
// and helpers to make, read and look into WAV files.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "Fixture.h"
#include "Velk/sound/WavFile.h"
#include "Velk/transport/ConnectionNotice.h"

namespace velk::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t le32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// Sound bytes that differ from block to block, so that a test can tell where a piece came from.
inline Bytes patternSound(std::size_t size, std::uint32_t seed = 1) {
    Bytes sound(size);
    for (std::size_t i = 0; i < size; ++i) {
        sound[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + seed * 13) & 0xFF);
    }
    return sound;
}

// Where needle lies in haystack, or npos.
inline std::size_t findBytes(const Bytes& haystack, const Bytes& needle) {
    const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? std::string::npos
                                : static_cast<std::size_t>(at - haystack.begin());
}

// One sleep hook made of rules, for tests that step the sound workers at exact polls. A rule
// takes the sleeps of one length made by the threads of one name ("" is the test's own
// thread): it counts them and may act at the start of each, before the sleep, for instance hold
// the sleeping thread until the state its poll waits for has come. The hook is there as long as
// the object; rules may be added at any time. The object lets go of every thread it holds
// before it goes; declare it after what its actions use.
class SleepRules {
public:
    using Action = std::function<void(int count)>;

    SleepRules() {
        platform::Clock::setSleepHook([this](std::uint32_t ms) { onSleep(ms); });
    }

    ~SleepRules() {
        platform::Clock::setSleepHook({});
        ending_ = true;
        while (acting_.load() > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    SleepRules(const SleepRules&) = delete;
    SleepRules& operator=(const SleepRules&) = delete;

    // The counter of the sleeps the rule has seen; the action gets the count, this sleep's
    // included.
    const std::atomic<int>& add(std::string threadName, std::uint32_t ms, Action action = {}) {
        auto rule = std::make_shared<Rule>(std::move(threadName), ms, std::move(action));
        std::lock_guard<std::mutex> guard(lock_);
        rules_.push_back(rule);
        return rule->count;
    }

    // An action that holds the sleeping thread until ready() holds, or the rules go. A hold
    // that runs out fails the test, and from then on no hold waits: a state that never comes
    // fails within one bound, not within one bound for each of a stop's hundred polls.
    Action holdUntil(std::function<bool()> ready) {
        return [this, ready](int) {
            if (heldInVain_.load() || waitFor(ready)) {
                return;
            }
            heldInVain_.store(!ending_.load());
            ADD_FAILURE() << "a held poll ended without the state it waited for";
        };
    }

    // For actions: waits (real time, bounded) until ready() holds; false once the rules go.
    bool waitFor(const std::function<bool()>& ready) {
        return eventually([&] { return ending_.load() || ready(); }) && !ending_.load();
    }

private:
    struct Rule {
        Rule(std::string name, std::uint32_t length, Action act)
            : threadName(std::move(name)), ms(length), action(std::move(act)) {}
        std::string threadName;
        std::uint32_t ms;
        Action action;
        std::atomic<int> count{0};
    };

    void onSleep(std::uint32_t ms) {
        // Counted in before the look at ending_: the destructor either sees this thread inside
        // or this thread sees the end.
        acting_.fetch_add(1);
        if (!ending_.load()) {
            std::vector<std::shared_ptr<Rule>> rules;
            {
                std::lock_guard<std::mutex> guard(lock_);
                rules = rules_;
            }
            const std::string name = platform::currentThreadName();
            for (const auto& rule : rules) {
                if (rule->ms == ms && rule->threadName == name) {
                    const int count = rule->count.fetch_add(1) + 1;
                    if (rule->action) {
                        rule->action(count);
                    }
                }
            }
        }
        acting_.fetch_sub(1);
    }

    std::mutex lock_;
    std::vector<std::shared_ptr<Rule>> rules_;
    std::atomic<bool> ending_{false};
    std::atomic<bool> heldInVain_{false};
    std::atomic<int> acting_{0};
};

// At a fast clock a poll limit lasts a few real milliseconds, which a loaded machine can take
// to pass on an answer or to let the recorder leave its read. With this rule the test thread's
// polls of 100 ms (a command waiting for its answer or for the recorder's pause, a stop waiting
// for the job's end) each wait, while patient is set (or with no patient flag), until the
// command channel is free and the recorder off the pipe: they wait for the state, not for time.
// A test clears patient for a poll that is meant to run out on either.
inline void pollsWaitForTheBox(SleepRules& rules, transport::DeviceSlot& slot,
                               const std::atomic<bool>* patient = nullptr) {
    rules.add("", 100, rules.holdUntil([&slot, patient] {
        return (patient != nullptr && !patient->load()) ||
               (!transport::hasBits(slot, TS_BUSY) && slot.recordReading.load() == 0);
    }));
}

class SoundTest : public DeviceTest {
protected:
    explicit SoundTest(std::uint32_t speed = 20) : DeviceTest(speed) {}

    void SetUp() override {
        DeviceTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
#if defined(_WIN32)
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        // Of this process alone: other test runs may share the temporary folder.
        folder_ =
            std::filesystem::temp_directory_path() / ("velk-sound-" + std::to_string(pid) + "-" +
                                                      info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        box = plugAndOpen(handle);
    }

    void TearDown() override {
        DeviceTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string path(const std::string& name) const {
        return (folder_ / name).string();
    }

    // A WAV file of the library's layout holding sound.
    std::string makeWav(const std::string& name, const Bytes& sound) const {
        const sound::WavHeader header =
            sound::makeWavHeader(static_cast<std::uint32_t>(sound.size()));
        Bytes file(header.begin(), header.end());
        file.insert(file.end(), sound.begin(), sound.end());
        writeFile(path(name), file);
        return path(name);
    }

    transport::DeviceSlot& s() {
        return slot(0);
    }

    void pollsWaitForTheBox(SleepRules& rules) {
        velk::test::pollsWaitForTheBox(rules, s(), &patient);
    }

    // Whether a recording's streaming mark keeps connection losses from being told.
    bool streamingMarked() {
        return (s().linkNotice.load() & transport::kLinkStreamingMark) != 0;
    }

    // Waits until the recorder has written at least bytes of sound.
    void recordAtLeast(std::int32_t bytes) {
        ASSERT_TRUE(eventually([&] { return s().sound.recordLength.load() >= bytes; }))
            << "recorded " << s().sound.recordLength.load();
    }

    // The recorder records: a whole file, whose size the stop returns.
    void expectARecordingRecords(const std::string& file) {
        ASSERT_EQ(handle.StartReadSound(file.c_str(), 1), 1);
        recordAtLeast(500);
        const int length = handle.StopReadSound();
        EXPECT_GE(length, 48 + 500);
        EXPECT_EQ(readFile(file).size(), static_cast<std::size_t>(length));
    }

    // A short file played to its end reaches the box whole, after whatever it played before.
    void expectAPlaybackPlays(const std::string& name) {
        const Bytes sound = patternSound(3 * 512);
        const std::size_t before = bus().playedSound(box).size();
        ASSERT_EQ(handle.StartPlaySound(makeWav(name, sound).c_str(), 0, 1, 0, 1), 1);
        ASSERT_TRUE(eventually([&] { return s().player.playActive.load() == 0; }));
        EXPECT_EQ(s().player.playFinished.load(), 1);
        const Bytes played = bus().playedSound(box);
        ASSERT_EQ(played.size(), before + sound.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(),
                               played.begin() + static_cast<std::ptrdiff_t>(before)));
        EXPECT_EQ(handle.StopPlaySound(), 1);
    }

    CHusb_IO handle{0};
    int box = -1;
    std::atomic<bool> patient{true};

private:
    std::filesystem::path folder_;
};

}  // namespace velk::test
