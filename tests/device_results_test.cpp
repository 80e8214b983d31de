// What each operation of the device family returns when it cannot complete: not connected, no
// writer, no caller memory, and a box that does not answer within the operation's poll limit.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "DeviceFamilyFixture.h"

namespace velk::test {
namespace {

// memory: 64 bytes of caller memory, or nullptr.
using Call = std::function<int(CHusb_IO&, std::uint8_t* memory)>;

struct Operation {
    const char* name;
    Call call;
    bool usesMemory;
    int withoutWriter;  // result when the device was never opened
    int pollsUntilGivenUp;
    int whenUnanswered;
};

unsigned short* words(std::uint8_t* memory) {
    return reinterpret_cast<unsigned short*>(memory);
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"ReadModuleNmb", [](CHusb_IO& h, std::uint8_t* m) { return h.ReadModuleNmb(m); }, true, -2,
         31, -3},
        {"ReadManuSerial", [](CHusb_IO& h, std::uint8_t* m) { return h.ReadManuSerial(m); }, true,
         -2, 31, -3},
        {"ReadAdaptChar", [](CHusb_IO& h, std::uint8_t* m) { return h.ReadAdaptChar(m); }, true, -2,
         31, -3},
        {"ReadQX_Type", [](CHusb_IO& h, std::uint8_t* m) { return h.ReadQX_Type(m); }, true, -2, 31,
         -3},
        {"ReadWritingInfoCounter",
         [](CHusb_IO& h, std::uint8_t* m) { return h.ReadWritingInfoCounter(m); }, true, -2, 31,
         -3},
        {"ReadHSPInfo", [](CHusb_IO& h, std::uint8_t* m) { return h.ReadHSPInfo(m); }, true, -2, 31,
         -3},
        {"ReadSP_Sum", [](CHusb_IO& h, std::uint8_t* m) { return h.ReadSP_Sum(m); }, true, -2, 31,
         -3},
        {"ReadADCModValue",
         [](CHusb_IO& h, std::uint8_t* m) { return h.ReadADCModValue(m ? words(m) : nullptr); },
         true, -2, 31, -3},
        {"Read_ADC01_Modified",
         [](CHusb_IO& h, std::uint8_t* m) { return h.Read_ADC01_Modified(m); }, true, -2, 31, -3},
        {"ReadSTM32Temp", [](CHusb_IO& h, std::uint8_t*) { return h.ReadSTM32Temp(); }, false, -2,
         31, -3},
        {"ModKVer", [](CHusb_IO& h, std::uint8_t*) { return h.ModKVer(1); }, false, -2, 31, -3},
        // Whatever keeps a flash packet from the box gives -3, the channel's -2 included.
        {"WriteDataToFlash", [](CHusb_IO& h, std::uint8_t* m) { return h.WriteDataToFlash(m); },
         true, -3, 101, -3},
        {"SetQXDeviceNmb", [](CHusb_IO& h, std::uint8_t* m) { return h.SetQXDeviceNmb(m); }, true,
         -2, 31, -3},
        {"FS_Open", [](CHusb_IO& h, std::uint8_t*) { return h.FS_Open(); }, false, -2, 31, -3},
        {"FS_Close", [](CHusb_IO& h, std::uint8_t*) { return h.FS_Close(); }, false, -2, 31, -3},
        // A send that fails ends the echo test silently, which still returns 1.
        {"Test_End0_WR", [](CHusb_IO& h, std::uint8_t* m) { return h.Test_End0_WR(0xF8, m); }, true,
         1, 3 * 101, 1},
        {"Test_U2", [](CHusb_IO& h, std::uint8_t*) { return h.Test_U2(1); }, false, -2, 101, -3},
        {"Test_Status", [](CHusb_IO& h, std::uint8_t*) { return h.Test_Status(1); }, false, -2, 101,
         -3},
        {"Test_CtrlOut", [](CHusb_IO& h, std::uint8_t*) { return h.Test_CtrlOut(1, 2); }, false, -2,
         101, -3},
        {"Test_Flash",
         [](CHusb_IO& h, std::uint8_t* m) {
             int values[5] = {1, 2, 3, 4, 5};
             return h.Test_Flash(1, m ? values : nullptr);
         },
         true, -2, 101, -3},
    };
    return all;
}

using DeviceResultsTest = DeviceFamilyTest;

TEST_F(DeviceResultsTest, NothingIsSentWhenTheOperationCannotBegin) {
    CHusb_IO open(0);
    const int openBox = plugAndOpen(open);
    open.ExistUSB_IO();  // not connected from now on
    const std::size_t sentBeforeClose = bus().commands(openBox).size();
    // Device 1 was never opened: its status word is clear and no writer runs.
    slot(1).telStatus.store(0);
    CHusb_IO neverOpened(1);
    const int neverOpenedBox = bus().plug(1);

    for (const Operation& op : operations()) {
        alignas(8) std::array<std::uint8_t, 64> memory;
        memory.fill(0xEE);
        EXPECT_EQ(op.call(open, memory.data()), -1) << op.name << ", not connected";
        EXPECT_EQ(op.call(neverOpened, memory.data()), op.withoutWriter)
            << op.name << ", no writer";
        if (op.usesMemory) {
            EXPECT_EQ(op.call(open, nullptr), -4) << op.name << ", no memory";
            EXPECT_EQ(op.call(neverOpened, nullptr), -4) << op.name << ", no memory";
        }
    }
    EXPECT_EQ(bus().commands(openBox).size(), sentBeforeClose);
    EXPECT_TRUE(bus().commands(neverOpenedBox).empty());
    EXPECT_TRUE(notices().empty());
}

// Each operation gives up after its own poll limit plus one and leaves the caller's memory as
// it was (the echo test excepted: it hands back whatever echo it holds).
TEST_F(DeviceResultsTest, AnUnansweredOperationGivesUpAfterItsPollLimit) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    bus().setWithholdAnswers(box, true);
    fastClockForTimeOuts();
    for (const Operation& op : operations()) {
        // The time-out before leaves the busy flag set; begin every case idle.
        if (handle.GetTelStatus() & TS_BUSY) {
            bus().inject(box, packetOf({0x01}));
            ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
        }

        alignas(8) std::array<std::uint8_t, 64> memory;
        memory.fill(0xEE);
        SleepCounter polls;
        polls.install("", 100);
        EXPECT_EQ(op.call(handle, memory.data()), op.whenUnanswered) << op.name;
        platform::Clock::setSleepHook({});
        EXPECT_EQ(polls.count.load(), op.pollsUntilGivenUp) << op.name;
        if (std::string(op.name) != "Test_End0_WR") {
            EXPECT_TRUE(
                std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == 0xEE; }))
                << op.name << " wrote caller memory";
        }
    }
    EXPECT_EQ(notices(), std::vector<std::string>{"Receive Error!"});
}

}  // namespace
}  // namespace velk::test
