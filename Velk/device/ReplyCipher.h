// The reply cipher that protects the box's identity answers: a 64-bit block cipher with
// multiplication modulo 65537, addition modulo 65536 and exclusive or, eight rounds and an
// output step. It is a cipher of its own: its key words, the words each round multiplies and
// the exchange at the end of a round are the box's, so no other cipher of this family can
// stand in for it.
//
// The box's firmware uses the same code through the simulated box, so both sides share one
// definition of the cipher.
#pragma once

#include <cstdint>

namespace velk::device {

inline constexpr int kKeyBytes = 16;
inline constexpr int kBlockBytes = 8;

// Subkey j (1..6) of round r (1..8) at [j][r]; the output step's four subkeys in column 9.
// Row 0 and column 0 are never read.
using KeySchedule = std::uint16_t[7][10];

// a ⊙ b: multiplication modulo 65537 in which the word 0 stands for 65536.
std::uint16_t mul(std::uint32_t a, std::uint32_t b);

// The inverse of x under ⊙; 0 (standing for 65536) is its own inverse.
std::uint16_t inv(std::uint16_t x);

// The forward schedule of a 16-byte key; multiplier forms the key words from the key's bytes.
void expandKey(const std::uint8_t* key, std::uint16_t multiplier, std::uint16_t forward[7][10]);

// The schedule that undoes forward.
void invertSchedule(const std::uint16_t forward[7][10], std::uint16_t inverse[7][10]);

// One 8-byte block through the schedule; in and out may be the same bytes.
void cipherBlock(const std::uint8_t* in, std::uint8_t* out, const std::uint16_t schedule[7][10]);

// Independent 8-byte blocks, no chaining and no filling: one block below 8 bytes, and a last
// whole block when length is not a multiple of 8, so both buffers hold whole blocks. A length
// of 0 or less transforms nothing.
void cipherBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t length,
                  const std::uint16_t schedule[7][10]);

}  // namespace velk::device
