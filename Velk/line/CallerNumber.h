// The caller's number out of a stored caller-number record, as a pure function over the
// record's bytes, so that it can be checked against any record whatever the box sent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::line {

// Record layout (the first bytes of callerBuf): state (1 a message is held, 2 reception
// failed), message type, body length L, then the body and one byte more, ended by a zero.
inline constexpr std::size_t kCallerRecordSize = 64;
inline constexpr std::uint8_t kCallerSingle = 0x04;
inline constexpr std::uint8_t kCallerMultiple = 0x80;
inline constexpr std::uint8_t kCallerDtmf = 0x05;

// Room for the longest number the decode gives (60 DTMF digits) and its zero.
inline constexpr std::size_t kCallerTextSize = 61;

// Writes the number as zero-terminated text into out (kCallerTextSize bytes) and returns 1, or
// -2 with an empty text after a failed reception. A record with nothing, or a type it does not
// know, gives 1 and an empty text. Reads record[0 .. size) only, and of that never more than
// the stored message, whatever length and parameter bytes it claims.
int decodeCallerNumber(const std::uint8_t* record, std::size_t size, char* out);

}  // namespace velk::line
