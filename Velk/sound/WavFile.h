// The one file layout of line recordings and played files: a 48-byte A-law header, then the
// sound bytes exactly as the box sends and receives them.
#pragma once

#include <array>
#include <cstdint>

#include "Velk/platform/File.h"

namespace velk::sound {

inline constexpr std::uint32_t kWavHeaderSize = 48;
inline constexpr std::uint8_t kAlawSilence = 0xD5;

using WavHeader = std::array<std::uint8_t, kWavHeaderSize>;

// The header for a recording of soundBytes; makeProvisionalHeader() is the one written when a
// job starts, whose sizes mark a file that never ended normally.
WavHeader makeWavHeader(std::uint32_t soundBytes);
WavHeader makeProvisionalHeader();

// A recording job's file: created with the provisional header, sound appended, and the final
// sizes patched in at a normal end. Every failure leaves the file released.
class WavRecording {
public:
    // Creates the file (replacing one of that name) and writes the provisional header.
    bool create(const char* path);
    bool append(const std::uint8_t* sound, std::uint32_t size);
    // Rewrites the header with the final sizes and releases the file.
    bool finish(std::uint32_t soundBytes);
    // Releases the file as it stands (an abandoned job keeps the provisional header).
    void abandon() { file_.close(); }

private:
    platform::File file_;
};

// Where a played file's sound starts: start bytes into the sound of a file of fileLength bytes
// (header included), from a position in thousandths. Below 4,000,000 bytes the product is
// divided; from there on the length is divided first, so the position moves in steps of
// fileLength / 1000 bytes.
std::uint64_t playStartOffset(std::uint64_t fileLength, std::int32_t permille);

}  // namespace velk::sound
