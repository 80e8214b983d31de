/*
 * Reads and writes whole files as bytes, checks a recording against the expected header and sound
 * pattern, and builds files of the same layout. The check runs from the outside in: presence,
 * length, fixed fields, sizes, whole pairs, then sound. It stops at the first fault and leaves its
 * text in the result, so an empty problem means that every step passed.
 */
#include "Recordings.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace velk::soak {
namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
    // Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit. Nothing here checks the length, so the caller must ensure that at
    // + 3 lies inside the buffer.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        // The lowest byte goes first: 1000 (0x3E8) is stored as E8 03 00 00.
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

bool tagAt(const Bytes& b, std::size_t at, const char* tag) {
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

// The fixed fields of the layout: A-law, one channel, 8000 samples and bytes a second, a
// 20-byte format chunk, the data chunk at 40.
bool fixedFieldsHold(const Bytes& b) {
    return tagAt(b, 0, "RIFF") && tagAt(b, 8, "WAVE") && tagAt(b, 12, "fmt ") &&
           le32(b, 16) == 20 && le16(b, 20) == 6 && le16(b, 22) == 1 && le32(b, 24) == 8000 &&
           le32(b, 28) == 8000 && le16(b, 32) == 1 && le16(b, 34) == 8 && le16(b, 36) == 0 &&
           tagAt(b, 40, "data");
}

}  // namespace

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Recording inspectRecording(const std::string& path, int device, bool unbroken) {
    Recording r;
    // readFile gives an empty result for a missing file as well as for an empty one, so this probe
    // tells the two apart.
    std::ifstream probe(path, std::ios::binary);
    r.exists = probe.good();
    if (!r.exists) {
        r.problem = "no file";
        return r;
    }
    probe.close();
    const Bytes b = readFile(path);
    r.size = b.size();
    // Must come before the header reads, which reach byte 47, and before the unsigned subtractions
    // of kHeaderBytes below, which would wrap on a shorter file.
    if (b.size() < kHeaderBytes) {
        r.problem = "shorter than its header: " + std::to_string(b.size()) + " bytes";
        return r;
    }
    if (!fixedFieldsHold(b)) {
        r.problem = "the header's fixed fields are wrong";
        return r;
    }
    const std::uint32_t riff = le32(b, 4);
    const std::uint32_t data = le32(b, 44);
    // With 1000 bytes of sound the file has 1048 bytes, so riff must be 1040 and data 1000.
    r.final = riff == b.size() - 8 && data == b.size() - kHeaderBytes;
    r.provisional = riff == 16376 && data == 2016;
    if (!r.final && !r.provisional) {
        r.problem = "header sizes " + std::to_string(riff) + "/" + std::to_string(data) +
                    " are neither final nor provisional for " + std::to_string(b.size()) + " bytes";
        return r;
    }
    // Provisional files skip this test. A final file of 1300 bytes fails, as 1252 % 500 leaves
    // 252; one with no sound passes.
    if (r.final && (b.size() - kHeaderBytes) % kPairSound != 0) {
        r.problem =
            "a final recording of " + std::to_string(b.size()) + " bytes is not whole pairs";
        return r;
    }
    const PatternCheck sound =
        unbroken
            ? checkUnbroken(Stream::Line, device, b.data() + kHeaderBytes, b.size() - kHeaderBytes)
            : checkOwn(Stream::Line, device, b.data() + kHeaderBytes, b.size() - kHeaderBytes);
    if (!sound.ok) {
        r.problem = "sound: " + sound.problem;
    }
    return r;
}

void writeWav(const std::string& path, const Bytes& sound) {
    // The zero fill supplies the high bytes of the 16-bit fields and the zero field at 36, so only
    // low bytes are set below.
    Bytes file(kHeaderBytes, 0);
    std::memcpy(file.data(), "RIFF", 4);
    // The size leaves out the first 8 bytes: 48 - 8 = 40 header bytes plus the sound, so 540 for
    // 500 bytes.
    put32(file, 4, static_cast<std::uint32_t>(sound.size() + 40));
    std::memcpy(file.data() + 8, "WAVEfmt ", 8);
    put32(file, 16, 20);
    file[20] = 6;
    file[22] = 1;
    put32(file, 24, 8000);
    put32(file, 28, 8000);
    file[32] = 1;
    file[34] = 8;
    std::memcpy(file.data() + 40, "data", 4);
    put32(file, 44, static_cast<std::uint32_t>(sound.size()));
    file.insert(file.end(), sound.begin(), sound.end());
    writeFile(path, file);
}

Bytes playedPattern(int device, std::uint64_t first, std::size_t count) {
    Bytes sound(count);
    for (std::size_t i = 0; i < count; ++i) {
        sound[i] = patternByte(Stream::Played, device, first + i);
    }
    return sound;
}

}  // namespace velk::soak
