/*
 * Writes recordings and reads played files in one layout. A recording goes through create, append
 * for each block, then finish, which replaces the provisional sizes with the count append has
 * kept; abandon leaves them standing. Playback opens a file, moves to a start position and reads
 * blocks, padding the last packet with silence. Both kinds of position count from the end of the
 * 48-byte header.
 */
#include "Velk/sound/WavFile.h"

#include <algorithm>
#include <cstring>

#include "Velk/Velk.h"

namespace velk::sound {
namespace {

// Sizes of a job that has not ended normally; a reader that trusts them plays 2016 bytes.
constexpr std::uint32_t kProvisionalRiffSize = 16376;
constexpr std::uint32_t kProvisionalDataSize = 2016;
// RIFF size = file size - 8 = sound bytes + 40.
constexpr std::uint32_t kRiffOverhead = kWavHeaderSize - 8;
constexpr std::uint64_t kLargeFile = 4000000;

// Lowest byte first, as RIFF requires: 8000 (0x1F40) is stored as 40 1F 00 00.
void put32(WavHeader& h, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void put16(WavHeader& h, std::size_t at, std::uint16_t v) {
    h[at] = static_cast<std::uint8_t>(v);
    h[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putTag(WavHeader& h, std::size_t at, const char (&tag)[5]) {
    // The array's fifth character is the terminating zero, which stays out of the file.
    std::memcpy(h.data() + at, tag, 4);
}

WavHeader headerWithSizes(std::uint32_t riffSize, std::uint32_t dataSize) {
    WavHeader h{};
    putTag(h, 0, "RIFF");
    put32(h, 4, riffSize);
    putTag(h, 8, "WAVE");
    putTag(h, 12, "fmt ");
    // The format chunk is 20 bytes: the 18 of a WAVEFORMATEX and two reserved ones (38-39,
    // written as zero), so that the sound starts at offset 48.
    put32(h, 16, 20);
    put16(h, 20, 6);  // A-law
    put16(h, 22, 1);  // mono
    put32(h, 24, 8000);
    put32(h, 28, 8000);  // bytes per second
    put16(h, 32, 1);     // block alignment
    put16(h, 34, 8);     // bits per sample
    put16(h, 36, 0);     // no format extension
    putTag(h, 40, "data");
    put32(h, 44, dataSize);
    return h;
}

}  // namespace

WavHeader makeWavHeader(std::uint32_t soundBytes) {
    // For 500 sound bytes the RIFF size is 540 and the data size 500, in a file of 548 bytes.
    return headerWithSizes(soundBytes + kRiffOverhead, soundBytes);
}

WavHeader makeProvisionalHeader() {
    return headerWithSizes(kProvisionalRiffSize, kProvisionalDataSize);
}

bool WavRecording::create(const char* path) {
    soundBytes_ = 0;
    error_ = 0;
    if (!file_.open(path, platform::File::Mode::CreateShareRead)) {
        return failed();
    }
    const WavHeader header = makeProvisionalHeader();
    if (!file_.write(header.data(), header.size())) {
        // The code is taken before the close and the removal, so that it is the failed write's
        // own.
        failed();
        file_.close();
        (void)platform::removeFile(path);
        return false;
    }
    return true;
}

bool WavRecording::append(const std::uint8_t* sound, std::uint32_t size) {
    if (!file_.write(sound, size)) {
        return failed();
    }
    // Counted only after a whole write: finish() cuts the file at this count.
    soundBytes_ += size;
    return true;
}

bool WavRecording::finish() {
    if (!file_.isOpen()) {
        return false;
    }
    const WavHeader header = makeWavHeader(soundBytes_);
    // Each step runs only if the one before succeeded; the first to fail ends the chain, and
    // failed() records its code and makes the result false.
    const bool done = (file_.truncate(kWavHeaderSize + std::uint64_t{soundBytes_}) &&
                       file_.seek(0) && file_.write(header.data(), header.size())) ||
                      failed();
    file_.close();
    return done;
}

bool WavRecording::failed() {
    // Only the first failure is kept, since later ones may merely follow from it; -1 stands in
    // when the file reports no code, so error() is nonzero after a failure.
    if (error_ == 0) {
        error_ = file_.error() != 0 ? file_.error() : -1;
    }
    return false;
}

bool WavPlayback::open(const char* path) {
    length_ = 0;
    if (!file_.open(path, platform::File::Mode::ReadExclusive)) {
        return false;
    }
    const std::int64_t length = file_.length();
    if (length < 0) {
        file_.close();
        return false;
    }
    length_ = static_cast<std::uint64_t>(length);
    return true;
}

std::optional<std::uint64_t> WavPlayback::moveTo(std::int32_t permille) {
    const std::uint64_t start = playStartOffset(length_, permille);
    if (!file_.seek(kWavHeaderSize + start)) {
        return std::nullopt;
    }
    return start;
}

std::int64_t WavPlayback::readBlock(PlayBlock& block) {
    const std::int64_t got = file_.read(block.data(), block.size());
    // A count of 300 fills bytes 300 to 511 and makes two packets; 100 fills up to 255 and makes
    // one, leaving the second packet's bytes as they were. At 0 nothing is filled.
    if (got >= 0 && got < kPlayBlock) {
        const auto n = static_cast<std::uint32_t>(got);
        std::fill(block.begin() + n, block.begin() + packetsOf(n) * kPlayPacket, kAlawSilence);
    }
    return got;
}

std::uint64_t playStartOffset(std::uint64_t fileLength, std::int32_t permille) {
    // Negative positions are no position in the file: they start at its beginning.
    const std::uint64_t p = permille > 0 ? static_cast<std::uint64_t>(permille) : 0;
    // At 500 thousandths, 1,000,500 bytes give 500,250, while 4,000,999 bytes give 500 * 4000 =
    // 2,000,000, the remainder of the length being lost.
    return fileLength < kLargeFile ? p * fileLength / 1000 : p * (fileLength / 1000);
}

}  // namespace velk::sound

int CHusb_IO::CheckWavFileExist(const char* path) {
    return velk::platform::regularFileExists(path) ? 1 : 0;
}
