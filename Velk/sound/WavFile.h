// The one file layout of line recordings and played files: a 48-byte A-law header, then the
// sound bytes exactly as the box sends and receives them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Velk/platform/File.h"

namespace velk::sound {

inline constexpr std::uint32_t kWavHeaderSize = 48;
inline constexpr std::uint8_t kAlawSilence = 0xD5;

using WavHeader = std::array<std::uint8_t, kWavHeaderSize>;

// The header for a recording of soundBytes; makeProvisionalHeader() is the one written when a
// job starts, whose sizes mark a file that never ended normally.
WavHeader makeWavHeader(std::uint32_t soundBytes);
WavHeader makeProvisionalHeader();

// A recording job's file: created with the provisional header, sound appended in whole
// blocks, and the final sizes patched in at the end. Every failure leaves the file released.
class WavRecording {
public:
    // Creates the file (replacing one of that name) and writes the provisional header. A file
    // whose header does not fit (a full disk) is removed again: no file rather than one that
    // no reader takes for a recording.
    bool create(const char* path);
    // False when the block did not reach the file whole; the file stays held for finish().
    bool append(const std::uint8_t* sound, std::uint32_t size);
    // Cuts the file to the header and the blocks that reached it whole (a failed append may
    // have left part of one), rewrites the header with their sizes and releases the file.
    // Neither needs new space, so a recording that filled the disk stays readable. False when
    // that failed too: the file then keeps its provisional header.
    bool finish();
    // Releases the file as it stands (an abandoned job keeps the provisional header).
    void abandon() { file_.close(); }
    // The system's code of the first failure (platform::File::error()); 0 while none.
    int error() const { return error_; }

private:
    bool failed();

    platform::File file_;
    std::uint32_t soundBytes_ = 0;
    int error_ = 0;
};

// The player sends a file in blocks of two sound-out packets.
inline constexpr std::uint32_t kPlayPacket = 256;
inline constexpr std::uint32_t kPlayBlock = 2 * kPlayPacket;
using PlayBlock = std::array<std::uint8_t, kPlayBlock>;

// A playback job's file: opened for reading only and shared with nobody, its length taken, and
// its sound read in blocks from offset 48 plus a start position on. The header is not examined:
// every byte after the first 48 is played as A-law.
class WavPlayback {
public:
    // False when the file cannot be opened or its length had.
    bool open(const char* path);
    // The whole file, header included: the base of start positions and of progress.
    std::uint64_t length() const { return length_; }
    // Moves to the sound of a position in thousandths of the length and gives its start in
    // sound bytes; nothing when the file cannot be positioned.
    std::optional<std::uint64_t> moveTo(std::int32_t permille);
    // Reads the next block: the count read, below kPlayBlock at the end of the file, or -1 on a
    // read error. The bytes after a short count are silence up to the end of its last packet,
    // so that the end of the file is played whole: packetsOf(count) packets.
    std::int64_t readBlock(PlayBlock& block);
    static std::uint32_t packetsOf(std::uint32_t count) {
        return (count + kPlayPacket - 1) / kPlayPacket;
    }
    void close() { file_.close(); }

private:
    platform::File file_;
    std::uint64_t length_ = 0;
};

// Where a played file's sound starts: start bytes into the sound of a file of fileLength bytes
// (header included), from a position in thousandths. Below 4,000,000 bytes the product is
// divided; from there on the length is divided first, so the position moves in steps of
// fileLength / 1000 bytes.
std::uint64_t playStartOffset(std::uint64_t fileLength, std::int32_t permille);

}  // namespace velk::sound
