// What the box tells about itself, read end to end from the simulated box, and the library's
// version.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFamilyFixture.h"
#include "Velk/device/KeySettings.h"
#include "Velk/device/ReplyCipher.h"

namespace velk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

SimBus::Identity testIdentity() {
    SimBus::Identity id{};
    std::iota(id.moduleNumber.begin(), id.moduleNumber.end(), std::uint8_t{0x10});
    std::iota(id.manuSerial.begin(), id.manuSerial.end(), std::uint8_t{0x30});
    std::iota(id.adaptChar.begin(), id.adaptChar.end(), std::uint8_t{0xF0});
    id.type = 0x86;
    id.writingInfoCounter = 0xC9;
    id.temperature = 0xE7;  // above 127: the result is the unsigned byte
    std::iota(id.hspInfo.begin(), id.hspInfo.end(), std::uint8_t{'a'});
    id.spSum = {0xF1, 0x02, 0xE3, 0x04, 0xD5};
    id.adcModValues = {0xBEEF, 0x0102, 0xFFFF};
    id.adc01 = 0x9A3C;
    return id;
}

// How an application recovers the box's identity bytes: with its own caller key, deciphering
// under the same multiplier as the box (an all-zero schedule before any SetKey).
std::array<std::uint8_t, 16> recover(const std::uint8_t* enciphered,
                                     const std::uint8_t* callerKey) {
    device::KeySchedule forward = {}, inverse;
    if (callerKey != nullptr) {
        device::expandKey(callerKey, device::builtInKeySettings().multiplier, forward);
    }
    device::invertSchedule(forward, inverse);
    std::array<std::uint8_t, 16> plain{};
    device::cipherBlocks(enciphered, plain.data(), 16, inverse);
    return plain;
}

using DeviceInfoTest = DeviceFamilyTest;

TEST_F(DeviceInfoTest, IdentityReadsReachTheApplicationUnderItsCallerKey) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    const SimBus::Identity id = testIdentity();
    bus().setIdentity(box, id);
    struct Case {
        const char* name;
        int (CHusb_IO::*read)(unsigned char*);
        std::array<std::uint8_t, 16> boxBytes;
    };
    const Case cases[] = {{"ReadModuleNmb", &CHusb_IO::ReadModuleNmb, id.moduleNumber},
                          {"ReadManuSerial", &CHusb_IO::ReadManuSerial, id.manuSerial},
                          {"ReadAdaptChar", &CHusb_IO::ReadAdaptChar, id.adaptChar}};
    const std::uint8_t callerKey[16] = {'A',  'p',  'p',  0x00, 0xFF, 0x80, 0x7F, 0x10,
                                        0x20, 0x30, 0xC0, 0xD0, 0xE0, 0xF0, 0x01, 0x99};
    // Before any SetKey the all-zero schedule applies; afterwards the caller's key does.
    for (const std::uint8_t* key : {static_cast<const std::uint8_t*>(nullptr), callerKey}) {
        if (key != nullptr) {
            handle.SetKey(key);
        }
        for (const Case& c : cases) {
            std::array<std::uint8_t, 18> out;
            out.fill(0xEE);
            EXPECT_EQ((handle.*c.read)(out.data()), 1) << c.name;
            EXPECT_EQ(recover(out.data(), key), c.boxBytes) << c.name;
            EXPECT_NE(std::memcmp(out.data(), c.boxBytes.data(), 16), 0) << c.name;
            EXPECT_EQ(out[16], 0) << c.name;
            EXPECT_EQ(out[17], 0xEE) << c.name << " writes past its 17 bytes";
        }
    }
}

// The caller key belongs to the device number: other handles of it share it, and it outlives
// a close and a new open.
TEST_F(DeviceInfoTest, TheCallerKeyIsKeptAcrossHandlesAndOpens) {
    const std::uint8_t callerKey[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    CHusb_IO(1).SetKey(callerKey);
    CHusb_IO handle(1);
    const int box = plugAndOpen(handle);
    handle.ExistUSB_IO();
    handle.InitialUSB_IO();
    ASSERT_TRUE(eventually([&] { return handle.IfConnectUSB() == 0; }));
    unsigned char out[17];
    ASSERT_EQ(handle.ReadModuleNmb(out), 1);
    EXPECT_EQ(recover(out, callerKey), bus().identity(box).moduleNumber);
}

TEST_F(DeviceInfoTest, ReadsCopyExactlyTheirBytesOfTheAnswer) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setIdentity(box, testIdentity());
    constexpr std::uint8_t kUntouched = 0xEE;
    struct Case {
        const char* name;
        std::function<int(CHusb_IO&, std::uint8_t*)> read;
        Bytes expected;  // the bytes written; the byte after them stays untouched
    };
    const Case cases[] = {
        {"ReadQX_Type", [](CHusb_IO& h, std::uint8_t* o) { return h.ReadQX_Type(o); }, {0x86, 0}},
        {"ReadWritingInfoCounter",
         [](CHusb_IO& h, std::uint8_t* o) { return h.ReadWritingInfoCounter(o); },
         {0xC9, 0}},
        {"ReadHSPInfo",
         [](CHusb_IO& h, std::uint8_t* o) { return h.ReadHSPInfo(o); },
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0}},
        {"ReadSP_Sum",
         [](CHusb_IO& h, std::uint8_t* o) { return h.ReadSP_Sum(o); },
         {0xF1, 0x02, 0xE3, 0x04, 0xD5, 0}},
        {"Read_ADC01_Modified",
         [](CHusb_IO& h, std::uint8_t* o) { return h.Read_ADC01_Modified(o); },
         {0x3C, 0x9A}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 16> out;
        out.fill(kUntouched);
        EXPECT_EQ(c.read(handle, out.data()), 1) << c.name;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(out[c.expected.size()], kUntouched) << c.name << " writes past its bytes";
    }
    unsigned short words[5] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    EXPECT_EQ(handle.ReadADCModValue(words), 1);
    EXPECT_EQ(std::vector<unsigned short>(words, words + 5),
              (std::vector<unsigned short>{0xBEEF, 0x0102, 0xFFFF, 0, 0xEEEE}));
    EXPECT_EQ(handle.ReadSTM32Temp(), 0xE7);
}

// The box may send an answer nobody asked for while the application copies out the last: each
// copy is one whole answer, never half of each.
TEST_F(DeviceInfoTest, AnAnswerIsCopiedOutWholeWhileTheBoxSendsAnother) {
    // Real time: every read completes at once, and a flood of packets must not turn a starved
    // writer into a time-out.
    platform::Clock::setSpeed(1);
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setIdentity(box, testIdentity());  // asked: 'a' to 'k'
    Packet unasked = packetOf({18});         // unasked: 'A' to 'K'
    std::iota(unasked.begin() + 1, unasked.begin() + 12, std::uint8_t{'A'});
    constexpr int kReads = 200;
    std::thread sender([&] {
        for (int i = 0; i < kReads; ++i) {
            bus().inject(box, unasked);
            std::this_thread::yield();
        }
    });
    const std::string asked = "abcdefghijk", other = "ABCDEFGHIJK";
    for (int i = 0; i < kReads; ++i) {
        std::array<std::uint8_t, 12> out{};
        const int read = handle.ReadHSPInfo(out.data());
        const std::string got(out.begin(), out.begin() + 11);
        if (read != 1 || (got != asked && got != other)) {
            ADD_FAILURE() << "read " << i << ": " << read << ", " << got;
            break;
        }
    }
    sender.join();
}

TEST_F(DeviceInfoTest, TheVersionTextNeedsNoBox) {
    CHusb_IO handle(2);
    char out[25];
    std::memset(out, 'x', sizeof out);
    handle.ReadVelkVersion(out);
    EXPECT_EQ(std::string(out, 23), std::string("300 4 2014-03-24 16:15\0", 23));
    EXPECT_EQ(out[23], 'x');
    handle.ReadVelkVersion(nullptr);  // no place for it: nothing happens
}

// The cipher members given no key, no schedule or no place change nothing.
TEST_F(DeviceInfoTest, TheCipherMembersIgnoreMissingArguments) {
    const std::uint8_t callerKey[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    CHusb_IO handle(1);
    handle.SetKey(callerKey);
    device::KeySchedule kept;
    std::memcpy(kept, slot(1).device.callerKeySched, sizeof kept);
    handle.SetKey(nullptr);
    EXPECT_EQ(std::memcmp(kept, slot(1).device.callerKeySched, sizeof kept), 0);

    const std::uint8_t in[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    std::array<std::uint8_t, 16> out;
    out.fill(0xEE);
    CHusb_IO::Add_Sub_Secret(in, out.data(), 16, nullptr);
    CHusb_IO::Add_Sub_Secret(nullptr, out.data(), 16, kept);
    CHusb_IO::Add_Sub_Secret(in, nullptr, 16, kept);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

}  // namespace
}  // namespace velk::test
