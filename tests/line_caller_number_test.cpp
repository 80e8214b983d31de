// The caller's number out of a stored record: the three forms, their limits, and records whose
// length and parameter bytes lie.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Fixture.h"
#include "Velk/line/CallerNumber.h"
#include "Velk/transport/StatusDecoder.h"

namespace velk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string str(const Bytes& b) {
    return {b.begin(), b.end()};
}

Bytes repeated(const std::string& pattern, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(pattern[i % pattern.size()]));
    }
    return out;
}

// A record as the reader stores a whole message: state 1, type, length, body, the byte after
// the body, and the zero.
Bytes held(std::uint8_t type, const Bytes& body, std::uint8_t after = 0x5A) {
    return Bytes{1, type, static_cast<std::uint8_t>(body.size())} + body + Bytes{after, 0};
}

const Bytes kDate = text("11021530");

struct Decoded {
    int result;
    std::string number;
};

// The record lies in a buffer of exactly its size, so that a read past it is caught (asan).
Decoded decode(const Bytes& record) {
    auto copy = std::make_unique<std::uint8_t[]>(record.size());
    std::copy(record.begin(), record.end(), copy.get());
    char out[line::kCallerTextSize];
    std::memset(out, 0x7E, sizeof out);
    const int result = line::decodeCallerNumber(copy.get(), record.size(), out);
    return {result, std::string(out, strnlen(out, sizeof out))};
}

TEST(CallerNumber, DecodesEachFormWithinItsLimits) {
    struct Case {
        const char* what;
        Bytes record;
        Decoded expected;
    };
    const Case cases[] = {
        {"nothing received", Bytes(64, 0), {1, ""}},
        {"failed reception", Bytes{2, 0}, {-2, ""}},
        {"unknown message type", held(0x33, text("123")), {1, ""}},
        {"single, 10 digits", held(0x04, kDate + text("0123456789")), {1, "0123456789"}},
        {"single keeps bit 7",
         held(0x04, kDate + Bytes{0xB1, '2'}),
         {1,
          "\xB1"
          "2"}},
        {"single, date only", held(0x04, kDate), {1, ""}},
        {"single, shorter than the date", held(0x04, text("1102")), {1, ""}},
        {"multiple, number after the date",
         held(0x80, Bytes{1, 8} + kDate + Bytes{2, 11} + Bytes{0xB0, 0xB1} + text("234567890")),
         {1, "01234567890"}},
        {"multiple, number first",
         held(0x80, Bytes{2, 3} + text("123") + Bytes{1, 8} + kDate),
         {1, "123"}},
        {"multiple, no number",
         held(0x80, Bytes{1, 8} + kDate + Bytes{7, 3} + text("ABC")),
         {1, ""}},
        {"multiple, cut at 30",
         held(0x80, Bytes{2, 40} + repeated("0123456789", 40)),
         {1, "012345678901234567890123456789"}},
        {"dtmf, framed", held(0x05, text("A12345C")), {1, "12345"}},
        {"dtmf, 0xFF frame drops the last byte",
         held(0x05, Bytes{0xFF} + text("12349")),
         {1, "1234"}},
        // Hostile records.
        {"empty record", Bytes{}, {1, ""}},
        {"record ends before the length", Bytes{1, 0x04}, {1, ""}},
        {"length past the record", Bytes{1, 0x04, 200} + kDate + text("55"), {1, "55"}},
        {"dtmf length past the record", Bytes{1, 0x05, 250, '7', '8'}, {1, "78"}},
        {"parameter length past the message",
         held(0x80, Bytes{1, 8} + kDate + Bytes{2, 50} + text("123"), '9'),
         {1, "123"}},
        {"parameter walk oversteps the message", held(0x80, Bytes{1, 200} + text("2222")), {1, ""}},
        {"parameter header on the last body byte", held(0x80, Bytes{1, 0, 2}, 5), {1, ""}},
        {"number parameter only after the body", held(0x80, Bytes{}, 2), {1, ""}},
        {"dtmf body of 0xFF alone", held(0x05, Bytes{0xFF}, '7'), {1, ""}},
        {"dtmf empty body, 0xFF after it", held(0x05, Bytes{}, 0xFF), {1, ""}},
    };
    for (const Case& c : cases) {
        const Decoded got = decode(c.record);
        EXPECT_EQ(got.result, c.expected.result) << c.what;
        EXPECT_EQ(got.number, c.expected.number) << c.what;
    }
}

// Messages too long for the packet are cut by the store; the decode gives what was stored and
// nothing of what lies after it in callerBuf (the kind-22 stamp).
TEST(CallerNumber, ALongMessageGivesWhatTheStoreKept) {
    struct Case {
        const char* what;
        std::uint8_t type;
        Bytes body;
        std::string expected;
    };
    const Case cases[] = {
        {"single", 0x04, kDate + repeated("0123456789", 62), str(repeated("0123456789", 52))},
        {"dtmf, 60 examined bytes", 0x05, repeated("0123456789", 70),
         str(repeated("0123456789", 60))},
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<transport::DeviceSlot>();
        s->telStatus.store(TS_INIT_DONE);
        Packet p{};
        p[0] = 4;
        p[1] = 1;
        p[2] = c.type;
        p[3] = static_cast<std::uint8_t>(c.body.size());
        std::copy_n(c.body.begin(), p.size() - 4, p.begin() + 4);
        transport::decodeStatusPacket(*s, p.data());
        transport::decodeStatusPacket(*s, packetOf({22, '9', '9', '9', '9', '9'}).data());
        const CallerRecord record = callerRecord(*s);
        EXPECT_EQ(decode(Bytes(record.begin(), record.end())).number, c.expected) << c.what;
    }
}

class CallerNumberStore : public DeviceTest {};

// The reader stores message after message while the application reads: every read gives one
// of the two numbers whole, never a mixture of both records.
TEST_F(CallerNumberStore, ADecodeRacingTheStoreReadsOneWholeMessage) {
    // A device that counts as connected and has no writer, so the acknowledgements are
    // refused at once instead of waiting for a box.
    constexpr int kDevice = 2;
    transport::DeviceSlot& s = slot(kDevice);
    s.telStatus.store(TS_INIT_DONE);
    const Bytes single = held(0x04, kDate + text("1111111111"));
    const Bytes dtmf = held(0x05, text("A22222222222222222222C"));
    auto packetFor = [](const Bytes& record) {
        Packet p{};
        p[0] = 4;
        std::copy(record.begin(), record.end() - 1, p.begin() + 1);
        return p;
    };
    const Packet packets[] = {packetFor(single), packetFor(dtmf)};

    transport::decodeStatusPacket(s, packets[1].data());
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < 50000; ++i) {
            transport::decodeStatusPacket(s, packets[i % 2].data());
        }
        done.store(true);
    });
    CHusb_IO handle(kDevice);
    int reads = 0;
    int mixed = 0;
    while (!done.load() || reads == 0) {
        char out[line::kCallerTextSize];
        ASSERT_EQ(handle.Read_Call_Nmb(out), 1);
        const std::string number(out);
        if (number != "1111111111" && number != "22222222222222222222") {
            ++mixed;
        }
        ++reads;
    }
    reader.join();
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    s.telStatus.store(0);
}

}  // namespace
}  // namespace velk::test
