// The reply cipher: its arithmetic, its key schedules and its block function.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "Velk/Velk.h"
#include "Velk/device/ReplyCipher.h"

namespace velk::test {
namespace {

using device::KeySchedule;
using Block = std::array<std::uint8_t, 8>;

// Copies eight bytes without looking at the length, so the text must have at least eight
// characters; the terminator of an eight-character literal is left out.
Block blockOf(const char* text) {
    Block b{};
    std::memcpy(b.data(), text, b.size());
    return b;
}

Block encipher(const Block& in, const KeySchedule& schedule) {
    Block out{};
    CHusb_IO::cip(in.data(), out.data(), schedule);
    return out;
}

// Factors and product stand for 1 to 65536, with 65536 written as 0, and are multiplied modulo
// 65537. There 65536 equals -1, which explains the rows with a zero: 0 by 0 is (-1)(-1) = 1, and 0
// by 2 is -2, that is 65535. Likewise 3 * 21846 = 65538 leaves 1.
TEST(ReplyCipher, MultiplicationTreatsZeroAs65536) {
    struct Case {
        std::uint32_t a, b;
        std::uint16_t product;
    };
    for (const Case c :
         {Case{0, 0, 1}, Case{0, 1, 0}, Case{1, 0, 0}, Case{0, 2, 65535}, Case{2, 0, 65535},
          Case{65535, 0, 2}, Case{1, 1, 1}, Case{256, 256, 0},  // 65536 is stored as 0
          Case{65535, 65535, 4}, Case{3, 21846, 1},
          Case{40000, 50000, static_cast<std::uint16_t>(40000ull * 50000 % 65537)}}) {
        EXPECT_EQ(CHusb_IO::mul(c.a, c.b), c.product) << c.a << " (.) " << c.b;
    }
}

// Zero is its own inverse because it stands for 65536, which is -1 modulo 65537.
TEST(ReplyCipher, EveryNonZeroWordHasItsInverse) {
    EXPECT_EQ(device::inv(0), 0);
    EXPECT_EQ(device::inv(1), 1);
    // The counter is wider than the words it runs through: a 16-bit one would wrap from 0xFFFF to
    // 0 and the loop would not end.
    for (std::uint32_t x = 1; x <= 0xFFFF; ++x) {
        const std::uint16_t y = device::inv(static_cast<std::uint16_t>(x));
        ASSERT_EQ(device::mul(x, y), 1) << "x = " << x;
    }
}

// Every (.) multiplies by 65536 and every addition adds 0.
TEST(ReplyCipher, TheAllZeroScheduleHasItsKnownAnswer) {
    const KeySchedule zero = {};
    EXPECT_EQ(encipher(blockOf("abcdefgh"), zero),
              (Block{0x9e, 0x9f, 0x9c, 0x9d, 0x65, 0x66, 0x67, 0x68}));
}

// Vectors worked out by hand from the definition (rotating the whole 128-bit key by 25 bits),
// so that a slip in the expansion or the round is caught even though it would round-trip.
TEST(ReplyCipher, KeysWithTheirKnownAnswers) {
    struct Case {
        const char* key;
        std::uint16_t multiplier;
        Block plain, enciphered;
        std::uint16_t firstSubkey;
    };
    // Sixteen raw bytes with no terminator, which is enough because expandKey is given only a
    // pointer and the key has a fixed length.
    const std::uint8_t highKey[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                                      0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
    const Case cases[] = {
        {"q7#Lx2$Vn9@Rt4!k",
         1021,
         blockOf("QXM-2014"),
         {0x50, 0x1b, 0xa4, 0x30, 0x5a, 0x5e, 0xe4, 0xd0},
         0xc2e4},
        // Every high byte times the multiplier passes 65535 and wraps before the low byte.
        {reinterpret_cast<const char*>(highKey),
         1021,
         Block{},
         {0xe0, 0x64, 0xef, 0x4a, 0x5a, 0xc1, 0xc8, 0x68},
         0xbe21},
        {"0123456789ABCDEF",
         0x5A5A,
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
         {0x76, 0x05, 0x94, 0x66, 0x0a, 0xfc, 0x90, 0xb4},
         0xf111},
    };
    for (const Case& c : cases) {
        KeySchedule forward;
        device::expandKey(reinterpret_cast<const std::uint8_t*>(c.key), c.multiplier, forward);
        // The first subkey is the key's first byte times the multiplier plus the second byte,
        // modulo 65536. For highKey that is 240 * 1021 = 245040, which wraps to 48432; adding 241
        // gives 48673, or 0xbe21. Checked apart from the block, it tells a slip in loading the key
        // from one in the later steps.
        EXPECT_EQ(forward[1][1], c.firstSubkey);
        EXPECT_EQ(encipher(c.plain, forward), c.enciphered) << "multiplier " << c.multiplier;
    }
}

TEST(ReplyCipher, TheInverseScheduleUndoesTheForwardOneBothWays) {
    // The fixed seed repeats the same keys and blocks on every run with the same standard library,
    // so a reported round can be run again.
    std::mt19937 random(20140324);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        std::uint8_t key[16];
        for (std::uint8_t& k : key) {
            k = static_cast<std::uint8_t>(byte(random));
        }
        Block block;
        for (std::uint8_t& b : block) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        KeySchedule forward, inverse;
        device::expandKey(key, static_cast<std::uint16_t>(byte(random) << 8 | byte(random)),
                          forward);
        device::invertSchedule(forward, inverse);
        const Block enciphered = encipher(block, forward);
        // Without this, a cipher that returned its input unchanged would pass both round trips
        // below.
        EXPECT_NE(enciphered, block);
        ASSERT_EQ(encipher(enciphered, inverse), block) << "round " << round;
        // The other order: the inverse schedule applied first must be undone by the forward one.
        ASSERT_EQ(encipher(encipher(block, inverse), forward), block) << "round " << round;
    }
}

TEST(ReplyCipher, ABlockMayBeTransformedInPlace) {
    const KeySchedule zero = {};
    Block block = blockOf("abcdefgh");
    // Input and output are the same buffer, so cip must not write a byte of the result before it
    // has finished with the input byte it replaces.
    CHusb_IO::cip(block.data(), block.data(), zero);
    EXPECT_EQ(block, encipher(blockOf("abcdefgh"), zero));
}

// Whole independent blocks, however short the length; nothing past them.
TEST(ReplyCipher, AddSubSecretTransformsWholeIndependentBlocks) {
    const KeySchedule zero = {};
    const Block one = encipher(blockOf("abcdefgh"), zero);
    struct Case {
        int length;
        int blocksChanged;
    };
    // The length is rounded up to whole blocks, so 9 gives two; zero and negative lengths give
    // none. For length 1 all eight bytes of the block are read and written, so both buffers must
    // have room for them.
    for (const Case c :
         {Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2}, Case{0, 0}, Case{-8, 0}}) {
        std::array<std::uint8_t, 32> in{}, out{};
        for (std::size_t i = 0; i < in.size(); i += 8) {
            // Equal input blocks must give equal output blocks, which would fail if one block's
            // result fed into the next.
            std::memcpy(in.data() + i, "abcdefgh", 8);
        }
        out.fill(0xEE);
        CHusb_IO::Add_Sub_Secret(in.data(), out.data(), c.length, zero);
        for (int blockIndex = 0; blockIndex < 4; ++blockIndex) {
            Block got;
            std::memcpy(got.data(), out.data() + 8 * blockIndex, 8);
            Block untouched;
            untouched.fill(0xEE);
            EXPECT_EQ(got, blockIndex < c.blocksChanged ? one : untouched)
                << "length " << c.length << ", block " << blockIndex;
        }
    }
}

}  // namespace
}  // namespace velk::test
