// What each status packet leaves in the device slot.
#include <cstring>
#include <memory>

#include "Fixture.h"
#include "Velk/transport/StatusDecoder.h"

namespace velk::test {
namespace {

using transport::decodeStatusPacket;
using transport::DeviceSlot;

// The slot is owned by the calling test, so no state passes from one case to the next. The default
// status has TS_INIT_DONE, without which a kind 4 packet stores nothing, and TS_BUSY, so that a
// test can see whether decoding cleared it.
std::unique_ptr<DeviceSlot> freshSlot(std::uint32_t status = TS_INIT_DONE | TS_BUSY) {
    auto s = std::make_unique<DeviceSlot>();
    s->telStatus.store(status);
    return s;
}

// Walks from dtmfOut to dtmfIn modulo 30 without moving either index, so a second call returns the
// same codes again. Equal indexes read as an empty ring.
std::vector<std::uint8_t> dtmf(const DeviceSlot& s) {
    std::vector<std::uint8_t> codes;
    for (int i = s.line.dtmfOut.load(); i != s.line.dtmfIn.load(); i = (i + 1) % 30) {
        codes.push_back(s.line.dtmfRing[i].load());
    }
    return codes;
}

TEST(StatusDecoder, OnlyKindsOfEventsAndKeysLeaveTheCommandOutstanding) {
    for (int kind = 0; kind < 256; ++kind) {
        auto s = freshSlot(TS_BUSY);  // kind 4 without TS_INIT_DONE: no acknowledgement
        decodeStatusPacket(*s, packetOf({static_cast<std::uint8_t>(kind)}).data());
        const bool outstanding = (s->telStatus.load() & TS_BUSY) != 0;
        // 208 and 209 are the packets written as 0xD0 and 0xD1 in the tests below. Kind 9 can
        // carry the same records but is not in this list, because it does complete the command.
        const bool eventKind =
            kind == 5 || kind == 7 || kind == 25 || kind == 33 || kind == 208 || kind == 209;
        EXPECT_EQ(outstanding, eventKind) << "kind " << kind;
    }
}

TEST(StatusDecoder, StatusBitsOfEventsAndHookReports) {
    struct Case {
        const char* what;
        std::uint32_t before;
        Packet packet;
        // Bits that must all be on afterwards; clear holds those that must all be off. A bit named
        // in neither mask is not checked.
        std::uint32_t set;
        std::uint32_t clear;
    };
    const std::uint32_t hook = TS_OFFHOOK | TS_PHONE;
    const Case cases[] = {
        {"kind 3", 0, packetOf({3}), TS_EVENT_03, TS_BUSY},
        {"kind 6", 0, packetOf({6}), TS_EVENT_06, TS_BUSY},
        {"kind 25", 0, packetOf({25}), TS_CALLED_PICKUP | TS_BUSY, 0},
        {"kind 33", 0, packetOf({33}), TS_CALL_IN | TS_BUSY, 0},
        {"on-hook", hook, packetOf({0xD0, 1, 0}), TS_BUSY, hook},
        {"off-hook mode 1", TS_PICKUP_MODE2, packetOf({0xD0, 1, 1, 1}),
         hook | TS_PICKUP_MODE1 | TS_BUSY, TS_PICKUP_MODE2},
        {"off-hook mode 2", TS_PICKUP_MODE1, packetOf({0xD0, 1, 1, 2}),
         hook | TS_PICKUP_MODE2 | TS_BUSY, TS_PICKUP_MODE1},
        {"phone on-hook", hook, packetOf({0xD0, 1, 2}), TS_OFFHOOK | TS_BUSY, TS_PHONE},
        {"unknown hook value", hook, packetOf({0xD0, 1, 7}), hook | TS_BUSY, 0},
        {"unknown record", 0, packetOf({0xD0, 2, 0xFF}), TS_BUSY, hook | TS_PLAY_END},
        // 0x01 clears the hook bits first, then 0x08 sets the phone bit again.
        {"event flags 0x29", hook, packetOf({0xD0, 3, 0x29}),
         TS_PHONE | TS_PHONE_LATCH | TS_PLAY_END | TS_BUSY, TS_OFFHOOK},
        {"kind 9 with a hook report", TS_PICKUP_MODE2, packetOf({9, 0xD0, 1, 1, 1}),
         hook | TS_PICKUP_MODE1, TS_PICKUP_MODE2 | TS_BUSY},
        {"kind 22", 0, packetOf({22, 1, 2, 3, 4, 5}), TS_CALL_IN, TS_BUSY},
    };
    for (const Case& c : cases) {
        // TS_BUSY is on at the start of every case, so finding it in set proves that the packet
        // left it alone, and in clear that the packet removed it.
        auto s = freshSlot(c.before | TS_BUSY);
        decodeStatusPacket(*s, c.packet.data());
        const std::uint32_t status = s->telStatus.load();
        EXPECT_EQ(status & c.set, c.set) << c.what;
        EXPECT_EQ(status & c.clear, 0u) << c.what;
    }
    // The same two packets also reach the sound fields: the event flags leave playError at -1, and
    // the off-hook report carried inside kind 9 leaves playRequest at 1.
    auto s = freshSlot(0);
    decodeStatusPacket(*s, packetOf({0xD0, 3, 0x29}).data());
    EXPECT_EQ(s->sound.playError.load(), -1);
    decodeStatusPacket(*s, packetOf({9, 0xD0, 1, 1, 1}).data());
    EXPECT_EQ(s->sound.playRequest.load(), 1);
}

TEST(StatusDecoder, ToneValuesAndTheBusyToneWindow) {
    struct Case {
        std::uint16_t value;
        bool busyTone;
    };
    // The window is 11 to 59 with both ends included, so 10 and 60 sit just outside. 0x3B00 is 59
    // with its bytes swapped: a decoder reading the high byte first would wrongly report a busy
    // tone for it.
    for (const Case c :
         {Case{10, false}, Case{11, true}, Case{59, true}, Case{60, false}, Case{0x3B00, false}}) {
        auto s = freshSlot();
        s->line.toneIn.store(29);  // the two entries wrap round the ring
        // Byte 1 is the first ring entry, and bytes 2 and 3 form the second, low byte first. From
        // index 29 they land in entries 29 and 0, leaving toneIn at (29 + 2) % 30 = 1.
        const Packet p = packetOf({5, 200, static_cast<std::uint8_t>(c.value & 0xFF),
                                   static_cast<std::uint8_t>(c.value >> 8)});
        decodeStatusPacket(*s, p.data());
        EXPECT_EQ((s->telStatus.load() & TS_BUSY_TONE) != 0, c.busyTone) << c.value;
        EXPECT_EQ(s->line.toneIn.load(), 1);
        EXPECT_EQ(s->line.toneRing[29].load(), 200);
        EXPECT_EQ(s->line.toneRing[0].load(), c.value);
        EXPECT_NE(s->telStatus.load() & TS_BUSY, 0u);
    }
}

TEST(StatusDecoder, KeyCodesFromEveryKindThatCarriesThem) {
    // One slot serves the whole test, so codes pile up in the ring in packet order and the later
    // index arithmetic counts on exactly five of them.
    auto s = freshSlot();
    decodeStatusPacket(*s, packetOf({7, 0x31}).data());
    // All three bytes after 0xD1 are stored as codes, zeros included.
    decodeStatusPacket(*s, packetOf({0xD1, 0x00, 0x05, 0x00}).data());
    // Inside kind 9 the record has another shape: four flag bytes, then a byte telling whether a
    // key follows, then the key. Here that byte is 1 and 0x39 is stored; in the next packet it is
    // 0 and 0x40 is dropped.
    decodeStatusPacket(*s, packetOf({9, 0xD1, 0x78, 0x56, 0x34, 0x12, 1, 0x39}).data());
    decodeStatusPacket(*s, packetOf({9, 0xD1, 0, 0, 0, 0, 0, 0x40}).data());  // no key
    EXPECT_EQ(dtmf(*s), (std::vector<std::uint8_t>{0x31, 0x00, 0x05, 0x00, 0x39}));

    // The flag word is read low byte first, so 78 56 34 12 becomes 0x12345678. Kind 8 carries the
    // same word starting at byte 1.
    decodeStatusPacket(*s, packetOf({9, 0xD1, 0x78, 0x56, 0x34, 0x12}).data());
    EXPECT_EQ(s->line.diFlags.load(), 0x12345678u);
    decodeStatusPacket(*s, packetOf({8, 0x01, 0x02, 0x03, 0x04}).data());
    EXPECT_EQ(s->line.diFlags.load(), 0x04030201u);

    // The writer never waits for the reading side: 31 more codes overwrite the oldest. The five
    // above sit at 0..4; codes 100..124 fill 5..29, 125..129 overwrite 0..4, 130 overwrites 5.
    for (int i = 0; i < 31; ++i) {
        transport::pushKeyCode(*s, static_cast<std::uint8_t>(100 + i));
    }
    EXPECT_EQ(s->line.dtmfIn.load(), (5 + 31) % 30);
    for (int at = 0; at < 30; ++at) {
        // Code 100 + i goes to entry (5 + i) % 30. Entries 6 to 29 therefore hold 95 + at, for
        // example 124 at entry 29, while entries 0 to 4 are reached after the wrap with i = 25 +
        // at.
        const int expected = at == 5 ? 130 : at < 5 ? 125 + at : 95 + at;
        EXPECT_EQ(s->line.dtmfRing[at].load(), expected) << "ring entry " << at;
    }
}

// Copies land in their field, end with a zero, and leave every byte after it alone.
TEST(StatusDecoder, AnswerCopiesStayInsideTheirFields) {
    struct Field {
        std::uint8_t kind;
        std::uint8_t* (*field)(DeviceSlot&);
        std::size_t size;
        // Number of bytes taken from packet byte 1 on; the closing zero comes right after them, so
        // copied + 1 may not exceed size.
        std::size_t copied;
    };
    // The unary plus turns the captureless lambda into a plain function pointer, the type that
    // Field::field holds.
    auto reply = +[](DeviceSlot& s) { return s.device.replyBuf.data(); };
    auto sp = +[](DeviceSlot& s) { return s.device.spBuf.data(); };
    auto oe = +[](DeviceSlot& s) { return s.line.oeData.data(); };
    const Field fields[] = {
        {11, reply, 65, 1},  {20, reply, 65, 1},  {37, reply, 65, 1}, {12, reply, 65, 16},
        {15, reply, 65, 16}, {18, reply, 65, 11}, {35, reply, 65, 6}, {36, reply, 65, 32},
        {24, sp, 51, 50},    {34, sp, 51, 5},     {21, oe, 65, 63},
    };
    for (const Field& f : fields) {
        auto s = freshSlot();
        // 0xEE is neither zero nor one of the packet's values, which stay below 64, so any byte
        // the decoder writes past the terminator shows up.
        std::memset(f.field(*s), 0xEE, f.size);
        Packet p{};
        p[0] = f.kind;
        for (std::size_t i = 1; i < p.size(); ++i) {
            // Each byte holds its own index. As copying starts at packet byte 1, output byte i
            // must equal i + 1.
            p[i] = static_cast<std::uint8_t>(i);
        }
        decodeStatusPacket(*s, p.data());
        const std::uint8_t* out = f.field(*s);
        for (std::size_t i = 0; i < f.copied; ++i) {
            ASSERT_EQ(out[i], i + 1) << "kind " << int(f.kind) << " byte " << i;
        }
        EXPECT_EQ(out[f.copied], 0) << "kind " << int(f.kind);
        for (std::size_t i = f.copied + 1; i < f.size; ++i) {
            ASSERT_EQ(out[i], 0xEE) << "kind " << int(f.kind) << " byte " << i;
        }
    }

    auto s = freshSlot();
    decodeStatusPacket(*s, packetOf({10, 0x5A}).data());
    EXPECT_EQ(s->device.flashResult.load(), 0x5A);
    decodeStatusPacket(*s, packetOf({19, 0xA5}).data());
    EXPECT_EQ(s->device.flashResult.load(), 0xA5);
    // The word is sent low byte first: 0x34, 0x12 reads as 0x1234.
    decodeStatusPacket(*s, packetOf({23, 0x34, 0x12}).data());
    EXPECT_EQ(s->device.adcWord.load(), 0x1234);
}

TEST(StatusDecoder, CallerNumberData) {
    struct Case {
        const char* what;
        std::uint32_t status;
        std::uint8_t subKind;
        std::uint8_t length;
        std::size_t copied;  // bytes from packet byte 1 on; 0 when nothing is stored
    };
    // The copy spans the length plus 4 bytes: 5 gives 9 and 58 gives 62. Length 59 already reaches
    // the 63 bytes that follow the kind byte, so 70 yields 63 as well instead of 74.
    const Case cases[] = {
        {"before the device is initialised", TS_BUSY, 1, 5, 0},
        {"short message", TS_INIT_DONE | TS_BUSY, 1, 5, 9},
        {"longest that fits", TS_INIT_DONE | TS_BUSY, 1, 58, 62},
        {"length 59 and more is cut at the packet", TS_INIT_DONE | TS_BUSY, 1, 70, 63},
        {"unknown sub-kind", TS_INIT_DONE | TS_BUSY, 7, 5, 0},
    };
    for (const Case& c : cases) {
        auto s = freshSlot(c.status);
        CallerRecord untouched;
        untouched.fill(0xEE);
        setCallerRecord(*s, untouched);
        Packet p{};
        for (std::size_t i = 0; i < p.size(); ++i) {
            // The filler runs from 0x40 up, so it cannot be mistaken for the terminator or for the
            // 0xEE background. The kind, sub-kind and length are written over it afterwards.
            p[i] = static_cast<std::uint8_t>(0x40 + i);
        }
        p[0] = 4;
        p[1] = c.subKind;
        p[3] = c.length;
        decodeStatusPacket(*s, p.data());
        // The command completes even in the cases where the record is not stored.
        EXPECT_EQ(s->telStatus.load() & TS_BUSY, 0u) << c.what;
        const CallerRecord record = callerRecord(*s);
        if (c.copied == 0) {
            // A stored record would begin with the sub-kind, so 0xEE in the first byte shows that
            // no copy took place.
            EXPECT_EQ(record[0], 0xEE) << c.what;
            continue;
        }
        EXPECT_EQ(0, std::memcmp(record.data(), p.data() + 1, c.copied)) << c.what;
        EXPECT_EQ(record[c.copied], 0) << c.what;
        EXPECT_EQ(record[c.copied + 1], 0xEE) << c.what;
    }

    auto s = freshSlot();
    // Sub-kind 2 keeps only the sub-kind itself and a closing zero; the two 9s are not copied.
    decodeStatusPacket(*s, packetOf({4, 2, 9, 9}).data());
    EXPECT_EQ(callerRecord(*s)[0], 2);
    EXPECT_EQ(callerRecord(*s)[1], 0);

    // Kind 22 writes five bytes at offset 63 of the same record and a zero after them, so the
    // sixth value, 0x66, is left out.
    decodeStatusPacket(*s, packetOf({22, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}).data());
    EXPECT_EQ(0, std::memcmp(callerRecord(*s).data() + 63, "\x11\x22\x33\x44\x55\x00", 6));
}

class ReaderTest : public DeviceTest {};

TEST_F(ReaderTest, ACallerNumberPacketIsStoredAndAcknowledgedOnlyOnceTheDeviceIsInitialised) {
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    CallerRecord untouched;
    untouched.fill(0xEE);
    setCallerRecord(slot(0), untouched);

    // Not initialised: the packet only completes the command.
    handle.SetTelStatus((handle.GetTelStatus() & ~static_cast<int>(TS_INIT_DONE)) | TS_BUSY);
    bus().inject(box, packetOf({4, 1, 0, 3, '9', '9', '9'}));
    ASSERT_TRUE(eventually([&] { return (handle.GetTelStatus() & TS_BUSY) == 0; }));
    EXPECT_EQ(callerRecord(slot(0))[0], 0xEE);

    handle.SetTelStatus(handle.GetTelStatus() | TS_INIT_DONE);
    bus().inject(box, packetOf({4, 1, 0, 3, '1', '2', '3'}));
    ASSERT_TRUE(bus().waitForCommands(box, 1, 10000));
    // Packets are decoded in order: had the first been acknowledged, its 0x29 would come first.
    const auto sent = bus().commands(box);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, packetOf({0x29}));
    const CallerRecord record = callerRecord(slot(0));
    // The record starts at packet byte 1, so the digits at packet bytes 4 to 6 are found at
    // offsets 3 to 5.
    EXPECT_EQ(std::string(record.begin() + 3, record.begin() + 6), "123");
}

TEST_F(ReaderTest, EchoPacketsGoToTheHandleThatOpenedTheDeviceOnly) {
    // Both handles name device 0, but only this one opens it, which is what decides where echoes
    // go.
    CHusb_IO opener(0);
    CHusb_IO other(0);
    const int box = plugAndOpen(opener);
    for (std::uint8_t kind : {std::uint8_t{0xF8}, std::uint8_t{0xFB}}) {
        Packet echo{};
        for (std::size_t i = 0; i < echo.size(); ++i) {
            echo[i] = static_cast<std::uint8_t>(i * 3 + kind);
        }
        echo[0] = kind;
        bus().inject(box, echo);
        // Waiting on the first byte works for both rounds because the kind differs: the 0xF8 left
        // by the first echo cannot pass for the second.
        ASSERT_TRUE(eventually([&] { return opener.echoBuf[0] == kind; }));
        EXPECT_EQ(0, std::memcmp(opener.echoBuf, echo.data(), 64));
    }
    for (unsigned char b : other.echoBuf) {
        ASSERT_EQ(b, 0);
    }
}

TEST_F(ReaderTest, ProcQXStatusIsTheHandlesWayToTheSameDecoding) {
    CHusb_IO handle(2);
    handle.SetTelStatus(0);
    // These are the bytes that follow 0xD0 in a hook packet: a hook report, off-hook, mode 1.
    unsigned char offHook[3] = {1, 1, 1};
    handle.ProcQXStatus(offHook);
    // No box is plugged in for this test, so TS_NOT_CONNECTED is masked out. The remaining bits
    // must match exactly, which also shows that TS_BUSY was not switched on.
    EXPECT_EQ(static_cast<unsigned>(handle.GetTelStatus()) & ~TS_NOT_CONNECTED,
              TS_OFFHOOK | TS_PHONE | TS_PICKUP_MODE1);
}

}  // namespace
}  // namespace velk::test
