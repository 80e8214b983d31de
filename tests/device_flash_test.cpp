// Writing the box's flash block and its device-number record.
#include <array>
#include <numeric>

#include "DeviceFamilyFixture.h"

namespace velk::test {
namespace {

using DeviceFlashTest = DeviceFamilyTest;

// The result is the box's byte, so a successful write may return 0.
TEST_F(DeviceFlashTest, WritesLandInTheBoxAndReturnItsResultByte) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    std::array<std::uint8_t, 240> data;
    std::array<std::uint8_t, 18> record;
    for (const std::uint8_t result : {std::uint8_t{0}, std::uint8_t{7}, std::uint8_t{255}}) {
        bus().setFlashResult(box, result);
        std::iota(data.begin(), data.end(), static_cast<std::uint8_t>(result + 1));
        std::iota(record.begin(), record.end(), static_cast<std::uint8_t>(result + 0x40));
        EXPECT_EQ(handle.WriteDataToFlash(data.data()), result);
        EXPECT_EQ(bus().flash(box), data);
        EXPECT_EQ(handle.SetQXDeviceNmb(record.data()), result);
        EXPECT_EQ(bus().deviceNumberRecord(box), record);
    }
}

TEST_F(DeviceFlashTest, AnUnansweredThirdPacketEndsTheWriteWithoutAFourth) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setUnansweredFlashPacket(box, 2);
    std::array<std::uint8_t, 240> data{};
    data.fill(0x5C);
    // A write that went on after the time-out would wait behind the stuck packet: complete
    // that one as soon as anyone waits longer than its 101 polls, so a fourth could go out.
    std::atomic<int> pollsSinceThird{0};
    platform::Clock::setSleepHook([&](std::uint32_t ms) {
        if (ms == 100 && std::string(platform::currentThreadName()).empty() &&
            bus().commands(box).size() >= 3 && pollsSinceThird.fetch_add(1) + 1 > 101) {
            bus().inject(box, packetOf({0x01}));
        }
    });
    EXPECT_EQ(handle.WriteDataToFlash(data.data()), -3);
    platform::Clock::setSleepHook({});

    const auto sent = bus().commands(box);
    ASSERT_EQ(sent.size(), 3u);
    for (std::uint8_t n = 0; n < 3; ++n) {
        EXPECT_EQ(sent[n].bytes[0], 0x19);
        EXPECT_EQ(sent[n].bytes[1], n);
    }
    // Packets already sent stay written; nothing is rolled back.
    const auto flash = bus().flash(box);
    EXPECT_EQ(flash[119], 0x5C);
    EXPECT_EQ(flash[120], 0x00);
}

}  // namespace
}  // namespace velk::test
