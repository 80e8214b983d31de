/*
 * Enciphers 8-byte blocks with an eight-round cipher of the IDEA kind, mixing 16-bit addition, xor
 * and multiplication modulo 65537. expandKey makes a forward schedule from 16 key bytes, and
 * invertSchedule derives from it the schedule that undoes it; cipherBlock serves both directions,
 * the schedule alone deciding which. Schedules are indexed by subkey 1 to 6, then by step 1 to 9.
 * SetKey stores the caller's forward schedule in the device slot and makeDeviceKeySchedule the
 * device key's inverse one, and an identity read needs both in place.
 */
#include "Velk/device/ReplyCipher.h"

#include <cstring>

#include "Velk/Velk.h"
#include "Velk/device/KeySettings.h"
#include "Velk/transport/DeviceSlot.h"

namespace velk::device {
namespace {

constexpr int kRounds = 8;
constexpr int kOutputStep = kRounds + 1;
// Words of the expanded key: six subkeys for each of the eight rounds and the output step.
constexpr int kExpandedWords = 6 * kOutputStep;

std::uint16_t add(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(a + b);
}

std::uint16_t negate(std::uint16_t a) {
    return static_cast<std::uint16_t>(0x10000u - a);
}

std::uint16_t shl9(std::uint16_t a) {
    return static_cast<std::uint16_t>(a << 9);
}

std::uint16_t shr7(std::uint16_t a) {
    return static_cast<std::uint16_t>(a >> 7);
}

std::uint16_t wordAt(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

void putWord(std::uint8_t* bytes, std::uint16_t word) {
    bytes[0] = static_cast<std::uint8_t>(word >> 8);
    bytes[1] = static_cast<std::uint8_t>(word);
}

}  // namespace

// Multiplies modulo 65537, with 0 standing for 65536, so that every 16-bit word has an inverse. As
// 65536 is -1 modulo 65537, a zero operand gives 65537 minus the other. Otherwise the product
// reduces to its low half minus its high half: 2 * 32768 is 0x10000, giving 0 - 1, then 65536
// after the correction, returned as 0. Both operands must fit 16 bits.
std::uint16_t mul(std::uint32_t a, std::uint32_t b) {
    if (a == 0) {
        return static_cast<std::uint16_t>(0x10001u - b);
    }
    if (b == 0) {
        return static_cast<std::uint16_t>(0x10001u - a);
    }
    const std::uint32_t p = a * b;
    std::int32_t d = static_cast<std::int32_t>(p & 0xFFFF) - static_cast<std::int32_t>(p >> 16);
    if (d < 0) {
        d += 0x10001;
    }
    return static_cast<std::uint16_t>(d);
}

std::uint16_t inv(std::uint16_t x) {
    // 0 stands for 65536, which is its own inverse modulo 65537.
    if (x == 0) {
        return 0;
    }
    // Extended Euclid on 65537 and x, keeping only the coefficient of x.
    std::int32_t m = 0x10001;
    std::int32_t d = x;
    std::int32_t s = 0;
    std::int32_t t = 1;
    for (;;) {
        const std::int32_t e = m % d;
        if (e == 0) {
            break;
        }
        const std::int32_t q = (m - e) / d;
        const std::int32_t next = s - q * t;
        m = d;
        d = e;
        s = t;
        t = next;
    }
    // The coefficient can end negative: for x = 2 it is -32768, which becomes 32769, and 2 * 32769
    // is 65538, or 1 modulo 65537.
    if (t < 0) {
        t += 0x10001;
    }
    return static_cast<std::uint16_t>(t);
}

void expandKey(const std::uint8_t* key, std::uint16_t multiplier, std::uint16_t forward[7][10]) {
    std::uint16_t s[kExpandedWords];
    for (int i = 0; i < 8; ++i) {
        // The product is kept to 16 bits before the low byte is added, as the box forms it.
        const auto high = static_cast<std::uint16_t>(key[2 * i] * multiplier);
        // With a multiplier of 256 this would be the plain big-endian word; other values mix the
        // two bytes, and the sum wraps at 16 bits.
        s[i] = add(high, key[2 * i + 1]);
    }
    // Each group of eight is the previous one rotated left by 25 bits.
    for (int n = 8; n < kExpandedWords; ++n) {
        // A turn of 25 bits is one word and 9 bits, so each new word joins two neighbours of the
        // previous group. The last two words of a group wrap round to its start: s[8] comes from
        // s[1] and s[2], s[14] from s[7] and s[0], s[15] from s[0] and s[1].
        if ((n + 2) % 8 == 0) {
            s[n] = shl9(s[n - 7]) ^ shr7(s[n - 14]);
        } else if ((n + 1) % 8 == 0) {
            s[n] = shl9(s[n - 15]) ^ shr7(s[n - 14]);
        } else {
            s[n] = shl9(s[n - 7]) ^ shr7(s[n - 6]);
        }
    }
    // The parameter is only a pointer here, so the size has to come from the type.
    std::memset(forward, 0, sizeof(KeySchedule));
    for (int r = 1; r <= kOutputStep; ++r) {
        for (int j = 1; j <= 6; ++j) {
            forward[j][r] = s[6 * (r - 1) + (j - 1)];
        }
    }
}

// Multiplied subkeys are inverted and added ones negated, with the steps in reverse order: step 9
// of z becomes step 1 of v. Subkeys 5 and 6 stay as they are but shift by one step, because the
// mixing of round 8 must be undone in round 1. The arrays must differ, since v is cleared before z
// is read.
void invertSchedule(const std::uint16_t z[7][10], std::uint16_t v[7][10]) {
    std::memset(v, 0, sizeof(KeySchedule));
    for (int r = 1; r <= kOutputStep; ++r) {
        v[1][10 - r] = inv(z[1][r]);
        v[2][10 - r] = inv(z[2][r]);
        v[3][10 - r] = negate(z[3][r]);
        v[4][10 - r] = negate(z[4][r]);
        // The output step's pair lands in column 0, which is never read.
        v[5][9 - r] = z[5][r];
        v[6][9 - r] = z[6][r];
    }
}

void cipherBlock(const std::uint8_t* in, std::uint8_t* out, const std::uint16_t z[7][10]) {
    // All four words are read before any is written, so in and out may be the same buffer.
    std::uint16_t x1 = wordAt(in);
    std::uint16_t x2 = wordAt(in + 2);
    std::uint16_t x3 = wordAt(in + 4);
    std::uint16_t x4 = wordAt(in + 6);
    for (int r = 1; r <= kRounds; ++r) {
        const std::uint16_t a = mul(x1, z[1][r]);
        const std::uint16_t b = mul(x2, z[2][r]);
        const std::uint16_t c = add(x3, z[3][r]);
        const std::uint16_t d = add(x4, z[4][r]);
        // The mixing depends only on a ^ c and b ^ d. t1 is xored into both a and c, and t2 into
        // both b and d, so these values survive the round and the inverse schedule can form the
        // same t1 and t2 again.
        const std::uint16_t t0 = mul(z[5][r], a ^ c);
        const std::uint16_t t1 = mul(z[6][r], add(t0, b ^ d));
        const std::uint16_t t2 = add(t0, t1);
        // Words 1 and 3 change places, and so do 2 and 4.
        x1 = c ^ t1;
        x2 = d ^ t2;
        x3 = a ^ t1;
        x4 = b ^ t2;
    }
    putWord(out, mul(x1, z[1][kOutputStep]));
    putWord(out + 2, mul(x2, z[2][kOutputStep]));
    putWord(out + 4, add(x3, z[3][kOutputStep]));
    putWord(out + 6, add(x4, z[4][kOutputStep]));
}

void cipherBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t length,
                  const std::uint16_t schedule[7][10]) {
    if (length <= 0 || in == nullptr || out == nullptr) {
        return;
    }
    // A partial block counts as a whole one: a length of 9 reads and writes 16 bytes, so both
    // buffers must be sized to the next multiple of 8.
    const std::int32_t blocks = (length + kBlockBytes - 1) / kBlockBytes;
    for (std::int32_t i = 0; i < blocks; ++i) {
        cipherBlock(in + kBlockBytes * i, out + kBlockBytes * i, schedule);
    }
}

}  // namespace velk::device

namespace {

// The multiplier of the caller key too. When the settings are unusable the identity reads,
// the only users of the caller key's schedule, refuse to run, so the built-in value serves.
std::uint16_t multiplierInForce() {
    const auto settings = velk::device::keySettings();
    return (settings ? *settings : velk::device::builtInKeySettings()).multiplier;
}

}  // namespace

unsigned short CHusb_IO::mul(unsigned int a, unsigned int b) {
    return velk::device::mul(a, b);
}

unsigned short CHusb_IO::inv(unsigned short x) {
    return velk::device::inv(x);
}

void CHusb_IO::Generate_Key(const unsigned char* key, unsigned short forward[7][10],
                            unsigned short inverse[7][10]) {
    velk::device::expandKey(key, multiplierInForce(), forward);
    velk::device::invertSchedule(forward, inverse);
}

void CHusb_IO::SetKey(const unsigned char* key) {
    velk::transport::DeviceSlot* s = velk::transport::findSlot(deviceNumber);
    if (s == nullptr || key == nullptr) {
        return;
    }
    // Only the forward schedule is kept, as readIdentity enciphers with the caller's key and does
    // not decipher with it.
    velk::device::expandKey(key, multiplierInForce(), s->device.callerKeySched);
}

void CHusb_IO::cip(const unsigned char* in, unsigned char* out,
                   const unsigned short schedule[7][10]) {
    if (in == nullptr || out == nullptr || schedule == nullptr) {
        return;
    }
    velk::device::cipherBlock(in, out, schedule);
}

void CHusb_IO::Add_Sub_Secret(const unsigned char* in, unsigned char* out, int length,
                              const unsigned short schedule[7][10]) {
    if (schedule == nullptr) {
        return;
    }
    velk::device::cipherBlocks(in, out, length, schedule);
}

void CHusb_IO::makeDeviceKeySchedule() {
    velk::transport::DeviceSlot* s = velk::transport::findSlot(deviceNumber);
    if (s == nullptr) {
        return;
    }
    const auto settings = velk::device::keySettings();
    if (!settings) {
        // Unusable settings: the identity reads refuse, and no schedule of a key nobody chose
        // is kept.
        std::memset(s->device.deviceKeySched, 0, sizeof s->device.deviceKeySched);
        return;
    }
    // The forward schedule is only a step towards the inverse one; the slot keeps just the latter,
    // which deciphers the box's answers.
    velk::device::KeySchedule forward;
    Generate_Key(settings->deviceKey.data(), forward, s->device.deviceKeySched);
}
