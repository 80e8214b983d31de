// The sound-in pipe: any byte stream, read the way the recorder reads it in a file job. Each
// read takes 512 bytes into the recorder's buffer (a short last read leaves the bytes of the
// read before, which the recorder does not look at); a pair that lost its signature is dropped
// and the bytes it asks for are read and dropped, so that the next read starts at a packet.
// The first input byte picks the status bits set as the recording starts.
//
// After every read: a pair is recorded exactly when both its packets carry "stcq", and then
// its sound is bytes 6-255 of each packet; its event and key bytes change only the status bits
// and the key ring the recorder owns, as a model of the event table says; a dropped pair
// changes nothing and asks for 64 times the index of the first signature at 0, 64, 128, 192, or
// 256; and the ring's write index stays inside the ring.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "Velk/Velk.h"
#include "Velk/sound/SoundPacket.h"

namespace {

using namespace velk::sound;
using velk::fuzz::require;
using velk::transport::DeviceSlot;

constexpr std::uint32_t kRecorderBits = TS_BUSY_TONE | TS_OFFHOOK | TS_PHONE | TS_PHONE_LATCH;

bool signedAt(const std::uint8_t* p) {
    return std::memcmp(p, "stcq", 4) == 0;
}

// The event table, written out once more as the model the recorder is checked against.
void modelEvents(const std::uint8_t* packet, std::uint32_t& status, std::uint8_t& keys) {
    const std::uint8_t event = packet[4];
    if ((event & 0x80) != 0) {
        return;
    }
    status |= (event & 0x02) != 0 ? TS_BUSY_TONE : 0;
    status &= (event & 0x04) != 0 ? ~(TS_OFFHOOK | TS_PHONE) : ~0u;
    status |= (event & 0x08) != 0 ? TS_PHONE | TS_PHONE_LATCH : 0;
    status &= (event & 0x10) != 0 ? ~TS_PHONE : ~0u;
    keys = static_cast<std::uint8_t>(keys + (packet[5] != 0 ? 1 : 0));
}

std::uint32_t expectedSkip(const std::uint8_t* pair) {
    std::uint32_t at = 0;
    while (at < kSoundPacketSize && !signedAt(pair + at)) {
        at += 64;
    }
    return at;
}

// The pipe: hands out the input's bytes in order.
class Stream {
public:
    Stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::size_t read(std::uint8_t* into, std::size_t n) {
        const std::size_t got = std::min(n, size_ - at_);
        std::memcpy(into, data_ + at_, got);
        at_ += got;
        return got;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The recorder reads the dropped bytes into its pair buffer, as here.
void takeOne(DeviceSlot& s, std::uint8_t* pair, Stream& pipe) {
    const std::uint32_t before = s.telStatus.load();
    const std::uint8_t keysBefore = s.line.dtmfIn.load();
    std::array<std::uint8_t, kPairSoundBytes> sound;
    const PairOutcome outcome = takePacketPair(s, pair, sound);
    const std::uint32_t after = s.telStatus.load();
    const std::uint8_t keysAfter = s.line.dtmfIn.load();
    require(keysAfter < 30);

    const std::uint8_t* second = pair + kSoundPacketSize;
    require(outcome.recorded == (signedAt(pair) && signedAt(second)));
    if (!outcome.recorded) {
        require(after == before && keysAfter == keysBefore);
        require(outcome.skipBytes == expectedSkip(pair));
        pipe.read(pair, outcome.skipBytes);
        return;
    }
    require(std::equal(sound.begin(), sound.begin() + kPacketSoundBytes, pair + 6));
    require(std::equal(sound.begin() + kPacketSoundBytes, sound.end(), second + 6));
    std::uint32_t model = before;
    std::uint8_t keys = 0;
    modelEvents(pair, model, keys);
    modelEvents(second, model, keys);
    require(after == model && ((before ^ after) & ~kRecorderBits) == 0);
    require(keysAfter == (keysBefore + keys) % 30);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    auto slot = std::make_unique<DeviceSlot>();
    std::uint32_t status = 0;
    const std::uint32_t bits[] = {TS_OFFHOOK,   TS_PHONE, TS_PHONE_LATCH, TS_BUSY_TONE,
                                  TS_INIT_DONE, TS_BUSY,  TS_CALL_IN,     TS_PLAY_END};
    for (int i = 0; i < 8; ++i) {
        status |= (data[0] >> i & 1) != 0 ? bits[i] : 0;
    }
    slot->telStatus.store(status);
    Stream pipe(data + 1, size - 1);
    // The recorder's buffer: a pair and 16 bytes more.
    std::array<std::uint8_t, kPacketPairSize + 16> pair{};
    while (!pipe.empty()) {
        pipe.read(pair.data(), kPacketPairSize);
        takeOne(*slot, pair.data(), pipe);
    }
    return 0;
}
