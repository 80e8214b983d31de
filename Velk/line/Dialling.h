// The dial command: the digit codes of a number's characters and the packet that carries them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Velk/transport/CommandChannel.h"

namespace velk::line {

// The code the box dials for one character of a number; 0 for a character with no code.
std::uint8_t digitCode(char c);

// At most this many characters of a number are dialled: the packet's last position.
inline constexpr std::size_t kDialPositions = 41;

// The dial packet for the first maxCharacters (at most kDialPositions) characters of the
// zero-terminated text, with the three dial parameters; the count of positions goes into
// positions. Reads no character past the text's zero or past maxCharacters.
transport::CommandPacket dialPacket(const char* text, std::size_t maxCharacters, int p1, int p2,
                                    int p3, std::size_t& positions);

}  // namespace velk::line
