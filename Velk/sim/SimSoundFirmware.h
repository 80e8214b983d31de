// The simulated box's firmware for the sound streams: sound-in packet pairs, play requests and what
// is played.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Velk/sim/SimAlawSource.h"
#include "Velk/sim/SimBus.h"

namespace velk::sim {

class SimOutbox;

class SimSoundFirmware {
public:
    // ownLine: the line's own sound, heard unless a test puts another in its place.
    explicit SimSoundFirmware(std::shared_ptr<LineSoundSource> ownLine);

    // A command reached the box; true when this part answered it.
    bool command(const Packet& command, SimOutbox& out);
    // Queues what is due by out.nowMs(); the clock time of the next event, if any.
    std::optional<std::uint64_t> pump(SimOutbox& out);
    void unplugged();

    // The sound-in pipe: takes size bytes of the stream into out once they are there at nowMs.
    // Otherwise false, with the clock time at which the next pair is due (none while the box
    // does not stream).
    bool takeSoundIn(std::uint64_t nowMs, std::uint8_t* out, std::uint32_t size,
                     std::optional<std::uint64_t>& dueMs);
    // The sound-out pipe: the box keeps what it receives and hears it back on the line.
    void receiveSoundOut(std::uint64_t nowMs, const std::uint8_t* bytes, std::uint32_t size);
    // A play request left the box on the status pipe.
    void playRequestTaken();

    // Controls (SimBus).
    void queueEvent(std::uint8_t event, std::uint8_t key);
    void breakSignature(int packetsAhead);
    // Forgets the damage asked for that has not gone out yet: broken signatures ahead, and a
    // shift waiting for a stream that has not begun (a box that sends nothing cannot slip;
    // left, it would lead every pair of the next stream).
    void cancelPendingDamage() {
        brokenPackets_.clear();
        if (!streaming_) {
            soundIn_.clear();
        }
    }
    void shiftStream(std::uint32_t bytes);
    void setPaused(bool paused, std::uint64_t nowMs);
    void setFlatOut(bool flatOut, std::uint64_t nowMs);
    void setLineSound(std::shared_ptr<LineSoundSource> source);

    // Observations (SimBus).
    // What the box received on the sound-out pipe, the last kKeptPlayed bytes.
    static constexpr std::size_t kKeptPlayed = std::size_t{1} << 24;
    std::vector<std::uint8_t> played() const { return {played_.begin(), played_.end()}; }
    bool streaming() const { return streaming_; }
    bool playbackOn() const { return playbackOn_; }
    std::uint64_t pairsMade() const { return pairsMade_; }
    std::uint64_t pairsLost() const { return pairsLost_; }
    const std::vector<std::uint32_t>& playAnswerTimesUs() const { return answerTimesUs_; }

private:
    void startStream(std::uint64_t nowMs);
    void stopStream();
    // The stream's pairs count from nowMs on.
    void restartPace(std::uint64_t nowMs);
    // Makes the pairs due by nowMs; the oldest beyond what the box holds are lost.
    void makeDuePairs(std::uint64_t nowMs);
    void makePair();
    void makePacket(std::uint8_t* packet, std::uint64_t firstSample);
    // Mixes into the line's sound what the box plays at those samples.
    void mixPlayedSound(std::uint8_t* sound, std::uint64_t firstSample, std::size_t count);
    std::uint64_t pairDueMs(std::uint64_t index) const;

    // Sound-in stream.
    bool streaming_ = false;
    bool paused_ = false;
    bool flatOut_ = false;
    std::uint64_t streamStartMs_ = 0;
    std::uint64_t streamPairs_ = 0;  // pairs of this stream made or lost
    std::deque<std::uint8_t> soundIn_;
    std::uint64_t pairsMade_ = 0;
    std::uint64_t pairsLost_ = 0;
    std::uint64_t packetsMade_ = 0;
    std::uint64_t nextSample_ = 0;
    std::deque<std::pair<std::uint8_t, std::uint8_t>> events_;
    std::set<std::uint64_t> brokenPackets_;
    std::shared_ptr<LineSoundSource> ownLine_;
    std::shared_ptr<LineSoundSource> line_;

    // Playback: the requests, what was received, and what waits to be heard on the line from
    // sample echoStartSample_ on.
    bool playbackOn_ = false;
    std::uint64_t nextRequestMs_ = 0;
    // Appended at the back and trimmed at the front, each at the cost of the bytes moved.
    std::deque<std::uint8_t> played_;
    std::deque<std::uint8_t> echo_;
    std::uint64_t echoStartSample_ = 0;
    std::optional<std::chrono::steady_clock::time_point> requestTakenAt_;
    int packetsSinceRequest_ = 0;
    std::vector<std::uint32_t> answerTimesUs_;
};

}  // namespace velk::sim
