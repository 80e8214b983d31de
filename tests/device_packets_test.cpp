// The command packets of the device family, byte for byte as the box receives them.
#include <functional>
#include <numeric>
#include <vector>

#include "DeviceFamilyFixture.h"

namespace velk::test {
namespace {

// Lays count bytes over the packet built from head, starting at index at, so they replace any head
// bytes they overlap. The copy checks no bounds: at + count must stay within the packet, as with
// 60 bytes placed at index 4 of a 64-byte packet.
Packet packetWith(std::initializer_list<std::uint8_t> head, std::size_t at,
                  const std::uint8_t* bytes, std::size_t count) {
    Packet p = packetOf(head);
    std::copy(bytes, bytes + count, p.begin() + static_cast<std::ptrdiff_t>(at));
    return p;
}

using DevicePacketsTest = DeviceFamilyTest;

// Runs every case in turn on one open handle and compares what the simulated box logged during
// that call with the expected list, so an extra, missing or reordered packet fails as surely as a
// wrong byte.
TEST_F(DevicePacketsTest, EveryOperationSendsExactlyItsPackets) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);

    // The rising values make each slice distinct: 240 bytes go out as four packets of 60, and the
    // second must begin with 61. A repeated or shifted slice would therefore show.
    std::uint8_t flashData[240];
    std::iota(std::begin(flashData), std::end(flashData), std::uint8_t{1});
    std::uint8_t record[18];
    std::iota(std::begin(record), std::end(record), std::uint8_t{0xA0});
    // Only the first 60 of these bytes, 0x40 to 0x7B, are expected in the echo packet, behind its
    // four leading bytes.
    std::uint8_t echoBuf[64];
    std::iota(std::begin(echoBuf), std::end(echoBuf), std::uint8_t{0x40});
    // Scratch space shared by the reads; its contents are not checked here. It must hold the
    // longest answer, the 17 bytes of an identity read, while words needs room for four values.
    unsigned char out[32];
    unsigned short words[4];
    // Most values do not fit in a byte, which shows the narrowing: 0x100 goes out as 0x00, 0x2FE
    // and -2 both as 0xFE.
    int testFlashValues[5] = {0x100, 0x101, 0x2FE, -2, 7};

    struct Case {
        const char* name;
        // Gives 1 for success whatever the operation's own convention: the lambdas turn a 0 from
        // the flash and device number writes, or a temperature of 0 or more, into 1 and anything
        // else into -9.
        std::function<int()> call;
        std::vector<Packet> sent;
    };
    const Case cases[] = {
        {"ReadModuleNmb", [&] { return handle.ReadModuleNmb(out); }, {packetOf({0x1E})}},
        {"ReadManuSerial", [&] { return handle.ReadManuSerial(out); }, {packetOf({0x1D})}},
        {"ReadAdaptChar", [&] { return handle.ReadAdaptChar(out); }, {packetOf({0x1C})}},
        {"ReadQX_Type", [&] { return handle.ReadQX_Type(out); }, {packetOf({0x1B})}},
        {"ReadWritingInfoCounter",
         [&] { return handle.ReadWritingInfoCounter(out); },
         {packetOf({0x26})}},
        {"ReadHSPInfo", [&] { return handle.ReadHSPInfo(out); }, {packetOf({0x24})}},
        {"ReadSP_Sum", [&] { return handle.ReadSP_Sum(out); }, {packetOf({0x30})}},
        {"ReadADCModValue", [&] { return handle.ReadADCModValue(words); }, {packetOf({0x35})}},
        {"Read_ADC01_Modified",
         [&] { return handle.Read_ADC01_Modified(out); },
         {packetOf({0x2C})}},
        {"ReadSTM32Temp", [&] { return handle.ReadSTM32Temp() >= 0 ? 1 : -9; }, {packetOf({0x37})}},
        {"ModKVer", [&] { return handle.ModKVer(0xA5); }, {packetOf({0x31, 0xA5})}},
        {"WriteDataToFlash",
         [&] { return handle.WriteDataToFlash(flashData) == 0 ? 1 : -9; },
         {packetWith({0x19, 0}, 4, flashData, 60), packetWith({0x19, 1}, 4, flashData + 60, 60),
          packetWith({0x19, 2}, 4, flashData + 120, 60),
          packetWith({0x19, 3}, 4, flashData + 180, 60)}},
        {"SetQXDeviceNmb",
         [&] { return handle.SetQXDeviceNmb(record) == 0 ? 1 : -9; },
         {packetWith({0x33}, 1, record, 18)}},
        {"FS_Open", [&] { return handle.FS_Open(); }, {packetOf({0x12, 0})}},
        {"FS_Close", [&] { return handle.FS_Close(); }, {packetOf({0x12, 1})}},
        {"Test_End0_WR",
         [&] { return handle.Test_End0_WR(0x77, echoBuf); },
         {packetWith({0x77}, 4, echoBuf, 60)}},
        {"Test_U2", [&] { return handle.Test_U2(0x5A); }, {packetOf({0xE0, 0x5A})}},
        {"Test_Status", [&] { return handle.Test_Status(0xC3); }, {packetOf({0xE1, 0xC3})}},
        // Only the low byte of each int goes out.
        {"Test_CtrlOut",
         [&] { return handle.Test_CtrlOut(0x1234, -1); },
         {packetOf({0xE2, 0x34, 0xFF})}},
        {"Test_Flash",
         [&] { return handle.Test_Flash(0x1FF, testFlashValues); },
         {packetOf({0xE4, 0xFF, 0x00, 0x01, 0xFE, 0xFE, 0x07})}},
    };
    for (const Case& c : cases) {
        // The box's log keeps growing across cases, so its length before the call marks where this
        // case's packets start.
        const std::size_t before = bus().commands(box).size();
        EXPECT_EQ(c.call(), 1) << c.name;
        const auto all = bus().commands(box);
        std::vector<Packet> sent;
        for (std::size_t i = before; i < all.size(); ++i) {
            sent.push_back(all[i].bytes);
        }
        // Needed beside the result check because Test_End0_WR returns 1 even when its send fails.
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

}  // namespace
}  // namespace velk::test
