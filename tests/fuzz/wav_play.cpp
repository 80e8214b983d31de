// A file handed to the player: any bytes, read the way a playback job reads them, from the
// start of the sound and from a position that the file's first two bytes choose. The player
// examines no header, so every byte from offset 48 to the end of the file is sound.
//
// Checked: CheckWavFileExist finds the file, whatever it holds, also an empty one; the player
// takes the file's length as it is; the packets it would send are exactly the file's bytes
// from 48 plus the start on, the last packet completed with silence; and the reading ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "FuzzSupport.h"
#include "Velk/Velk.h"
#include "Velk/sound/WavFile.h"

namespace {

using namespace velk::sound;
using velk::fuzz::require;

// The sound-out packets a playback from permille sends, in order.
std::vector<std::uint8_t> played(const char* path, std::uint64_t size, std::int32_t permille,
                                 std::uint64_t& start) {
    WavPlayback file;
    require(file.open(path));
    require(file.length() == size);
    const std::optional<std::uint64_t> at = file.moveTo(permille);
    require(at.has_value());
    start = *at;
    std::vector<std::uint8_t> packets;
    PlayBlock block;
    // Every block but the last is full, so the reading ends after the file's size in blocks.
    for (std::uint64_t blocks = 0; blocks <= size / kPlayBlock + 1; ++blocks) {
        block.fill(0);
        const std::int64_t got = file.readBlock(block);
        require(got >= 0 && got <= kPlayBlock);
        const auto n = static_cast<std::uint32_t>(got);
        packets.insert(packets.end(), block.begin(),
                       block.begin() + WavPlayback::packetsOf(n) * kPlayPacket);
        if (n < kPlayBlock) {
            return packets;
        }
    }
    require(false);
    return packets;
}

void checkPlayback(const char* path, const std::uint8_t* data, std::size_t size,
                   std::int32_t permille) {
    std::uint64_t start = 0;
    const std::vector<std::uint8_t> packets = played(path, size, permille, start);
    require(start == playStartOffset(size, permille));
    const std::size_t from = std::min<std::uint64_t>(size, kWavHeaderSize + start);
    const std::size_t sound = size - from;
    require(packets.size() == (sound + kPlayPacket - 1) / kPlayPacket * kPlayPacket);
    require(std::equal(data + from, data + size, packets.begin()));
    require(std::all_of(packets.begin() + sound, packets.end(),
                        [](std::uint8_t b) { return b == kAlawSilence; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static velk::fuzz::InputFile file("velk-fuzz-play.wav");
    file.hold(data, size);
    const char* path = file.path().c_str();

    // One handle for the run: closing a handle waits for its workers.
    static CHusb_IO handle(0);
    require(handle.CheckWavFileExist(path) == 1);
    require(handle.CheckWavFileExist((file.path() + ".absent").c_str()) == 0);

    checkPlayback(path, data, size, 0);
    if (size >= 2) {
        checkPlayback(path, data, size, (data[0] | data[1] << 8) % 1001);
    }
    return 0;
}
