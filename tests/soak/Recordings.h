// Checks of the files the library wrote and of the files the soak plays, read back
// independently of the library's own WAV code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SoundPattern.h"

namespace velk::soak {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

inline constexpr std::size_t kHeaderBytes = 48;
inline constexpr std::size_t kPairSound = 500;

struct Recording {
    bool exists = false;
    std::size_t size = 0;
    // The header's sizes: the final ones of a job that ended normally, or the provisional
    // ones (16376, 2016) of one that did not.
    bool final = false;
    bool provisional = false;
    // Empty when the file is a well-formed recording of the device's line.
    std::string problem;
};

// Reads a recording back: the 48-byte A-law header with final or provisional sizes, and sound
// that is the device's line, unbroken or (when pieces may be missing) at least its own.
Recording inspectRecording(const std::string& path, int device, bool unbroken);

// A WAV file of the library's layout holding sound.
void writeWav(const std::string& path, const Bytes& sound);
// count bytes of the device's played stream from position first on.
Bytes playedPattern(int device, std::uint64_t first, std::size_t count);

}  // namespace velk::soak
