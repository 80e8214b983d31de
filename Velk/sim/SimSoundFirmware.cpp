#include "Velk/sim/SimSoundFirmware.h"

#include <algorithm>
#include <cstring>

#include "Velk/sim/SimFirmware.h"

namespace velk::sim {
namespace {

constexpr std::uint8_t kRecordCommand = 0x07;
constexpr std::uint8_t kPlayCommand = 0x09;
constexpr std::uint8_t kPlayRequestKind = 0x09;

constexpr std::size_t kPacket = 256;
constexpr std::size_t kPair = 2 * kPacket;
constexpr std::size_t kPacketSound = 250;
constexpr std::size_t kPairSound = 2 * kPacketSound;
// 16 pairs a second: pair i of a stream is complete 62.5 ms x (i + 1) after its start.
constexpr std::uint64_t kHalfMsPerPair = 125;
// What the box holds while the host does not read: 16 s of pairs, and as much played sound
// waiting to be heard. Older pairs are lost.
constexpr std::uint64_t kHeldPairs = 256;
constexpr std::size_t kHeldEcho = kHeldPairs * kPairSound;
constexpr std::uint64_t kRequestPeriodMs = 64;
constexpr std::uint64_t kPlayoutDelaySamples = 1024;

template <typename Container>
void dropFront(Container& c, std::size_t count) {
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(std::min(count, c.size())));
}

}  // namespace

SimSoundFirmware::SimSoundFirmware(std::shared_ptr<LineSoundSource> ownLine)
    : ownLine_(std::move(ownLine)), line_(ownLine_) {}

bool SimSoundFirmware::command(const Packet& command, SimOutbox& out) {
    const bool on = command[1] == 1;
    if (command[0] == kRecordCommand) {
        if (on) {
            startStream(out.nowMs());
        } else {
            stopStream();
        }
    } else if (command[0] == kPlayCommand) {
        if (on && !playbackOn_) {
            // The box wants its first block at once.
            nextRequestMs_ = out.nowMs();
        }
        playbackOn_ = on;
    }
    // Both commands get the box's ordinary answer.
    return false;
}

std::optional<std::uint64_t> SimSoundFirmware::pump(SimOutbox& out) {
    if (!playbackOn_) {
        return std::nullopt;
    }
    if (nextRequestMs_ <= out.nowMs()) {
        Packet request{};
        request[0] = kPlayRequestKind;
        out.sendAt(nextRequestMs_, request);
        // A box that fell behind asks once, not for every request it missed.
        nextRequestMs_ = std::max(nextRequestMs_ + kRequestPeriodMs, out.nowMs() + 1);
    }
    return nextRequestMs_;
}

void SimSoundFirmware::unplugged() {
    stopStream();
    playbackOn_ = false;
    echo_.clear();
    requestTakenAt_.reset();
}

void SimSoundFirmware::startStream(std::uint64_t nowMs) {
    if (streaming_) {
        return;
    }
    // What waits already (a shift put in before the start) goes out first.
    streaming_ = true;
    restartPace(nowMs);
}

void SimSoundFirmware::stopStream() {
    streaming_ = false;
    soundIn_.clear();
}

std::uint64_t SimSoundFirmware::pairDueMs(std::uint64_t index) const {
    return streamStartMs_ + ((index + 1) * kHalfMsPerPair + 1) / 2;
}

void SimSoundFirmware::makeDuePairs(std::uint64_t nowMs) {
    const std::uint64_t due =
        nowMs > streamStartMs_ ? (nowMs - streamStartMs_) * 2 / kHalfMsPerPair : 0;
    if (due > streamPairs_ + kHeldPairs) {
        // Pairs the box had to drop are never made; what still waited is older yet.
        const std::uint64_t skipped = due - kHeldPairs - streamPairs_;
        pairsLost_ += skipped + soundIn_.size() / kPair;
        streamPairs_ += skipped;
        soundIn_.clear();
    }
    while (streamPairs_ < due) {
        makePair();
    }
    while (soundIn_.size() > kHeldPairs * kPair) {
        dropFront(soundIn_, kPair);
        ++pairsLost_;
    }
}

void SimSoundFirmware::makePair() {
    // At the box's pace sample n sounds at n / 8 ms; flat out, samples go on from the last.
    const std::uint64_t firstSample =
        flatOut_ ? nextSample_ : streamStartMs_ * 8 + streamPairs_ * kPairSound;
    std::uint8_t pair[kPair];
    makePacket(pair, firstSample);
    makePacket(pair + kPacket, firstSample + kPacketSound);
    soundIn_.insert(soundIn_.end(), pair, pair + kPair);
    nextSample_ = firstSample + kPairSound;
    ++streamPairs_;
    ++pairsMade_;
}

void SimSoundFirmware::makePacket(std::uint8_t* packet, std::uint64_t firstSample) {
    const bool broken = brokenPackets_.erase(packetsMade_) > 0;
    std::memcpy(packet, broken ? "stcx" : "stcq", 4);
    packet[4] = 0;
    packet[5] = 0;
    if (!events_.empty()) {
        packet[4] = events_.front().first;
        packet[5] = events_.front().second;
        events_.pop_front();
    }
    line_->fill(firstSample, packet + 6, kPacketSound);
    mixPlayedSound(packet + 6, firstSample, kPacketSound);
    ++packetsMade_;
}

void SimSoundFirmware::mixPlayedSound(std::uint8_t* sound, std::uint64_t firstSample,
                                      std::size_t count) {
    for (std::size_t i = 0; i < count && !echo_.empty(); ++i) {
        const std::uint64_t sample = firstSample + i;
        // What should have sounded before this sample, and was not heard (the stream was off
        // or lost those pairs), is gone.
        while (!echo_.empty() && echoStartSample_ < sample) {
            echo_.pop_front();
            ++echoStartSample_;
        }
        if (!echo_.empty() && echoStartSample_ == sample) {
            sound[i] = mixAlaw(sound[i], echo_.front());
            echo_.pop_front();
            ++echoStartSample_;
        }
    }
}

bool SimSoundFirmware::takeSoundIn(std::uint64_t nowMs, std::uint8_t* out, std::uint32_t size,
                                   std::optional<std::uint64_t>& dueMs) {
    dueMs.reset();
    if (!streaming_ || paused_) {
        return false;
    }
    if (flatOut_) {
        while (soundIn_.size() < size) {
            makePair();
        }
    } else {
        makeDuePairs(nowMs);
    }
    if (soundIn_.size() < size) {
        dueMs = pairDueMs(streamPairs_);
        return false;
    }
    std::copy_n(soundIn_.begin(), size, out);
    dropFront(soundIn_, size);
    return true;
}

void SimSoundFirmware::receiveSoundOut(std::uint64_t nowMs, const std::uint8_t* bytes,
                                       std::uint32_t size) {
    played_.insert(played_.end(), bytes, bytes + size);
    if (played_.size() > kKeptPlayed) {
        dropFront(played_, played_.size() - kKeptPlayed);
    }
    // The box plays what it receives at 8000 samples a second, two blocks behind what arrives
    // so that blocks at the host's pace follow each other without a gap; what comes after the
    // box ran dry starts anew.
    if (echo_.empty()) {
        echoStartSample_ = flatOut_ ? nextSample_ : nowMs * 8 + kPlayoutDelaySamples;
    }
    echo_.insert(echo_.end(), bytes, bytes + size);
    if (echo_.size() > kHeldEcho) {
        const std::size_t drop = echo_.size() - kHeldEcho;
        dropFront(echo_, drop);
        echoStartSample_ += drop;
    }
    if (requestTakenAt_ && ++packetsSinceRequest_ == 2) {
        const auto waited = std::chrono::steady_clock::now() - *requestTakenAt_;
        answerTimesUs_.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
        requestTakenAt_.reset();
    }
}

void SimSoundFirmware::playRequestTaken() {
    requestTakenAt_ = std::chrono::steady_clock::now();
    packetsSinceRequest_ = 0;
}

void SimSoundFirmware::queueEvent(std::uint8_t event, std::uint8_t key) {
    events_.emplace_back(event, key);
}

void SimSoundFirmware::breakSignature(int packetsAhead) {
    brokenPackets_.insert(packetsMade_ + static_cast<std::uint64_t>(std::max(packetsAhead, 0)));
}

void SimSoundFirmware::shiftStream(std::uint32_t bytes) {
    soundIn_.insert(soundIn_.end(), bytes, std::uint8_t{0xD5});
}

void SimSoundFirmware::restartPace(std::uint64_t nowMs) {
    streamStartMs_ = nowMs;
    streamPairs_ = 0;
}

void SimSoundFirmware::setPaused(bool paused, std::uint64_t nowMs) {
    if (paused_ && !paused) {
        restartPace(nowMs);
    }
    paused_ = paused;
}

void SimSoundFirmware::setFlatOut(bool flatOut, std::uint64_t nowMs) {
    if (flatOut_ && !flatOut) {
        restartPace(nowMs);
    }
    flatOut_ = flatOut;
}

void SimSoundFirmware::setLineSound(std::shared_ptr<LineSoundSource> source) {
    line_ = source ? std::move(source) : ownLine_;
}

}  // namespace velk::sim
