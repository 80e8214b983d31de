// The bound of every library call the soak makes, each derived from the library's documented
// poll limits (Velk.h and the comments of the operations). All in milliseconds of the library's
// clock.
#pragma once

#include "Watchdog.h"

namespace velk::soak::bounds {

// A command hands its packet to the writer after up to 101 polls of 100 ms for an earlier
// command to complete, 101 more for a recording to pause, and 101 polls of 10 ms for the
// writer to claim the packet.
inline constexpr Bound kHandOver = polls(100, 100) + polls(100, 100) + polls(10, 100);
// One hand-over at a time per device, waits included: a command may first wait for the
// hand-overs of the other threads that send on the same device, the status reader's
// acknowledgement of a caller number and the player's end-of-play command.
inline constexpr int kOtherSenders = 2;
// A command with poll limit N: the hand-overs, then N + 1 polls of 100 ms for the answer.
constexpr Bound command(int limit) {
    return static_cast<std::uint64_t>(kOtherSenders + 1) * kHandOver + polls(100, limit);
}
inline constexpr int kShort = 30;
inline constexpr int kNormal = 100;
inline constexpr int kLong = 200;

// Opening waits up to 13 polls of 35 ms for the four pipes.
inline constexpr Bound kOpen = polls(35, 12);
// The wait for the reader to settle the connection: 501 polls of 10 ms.
inline constexpr Bound kSettle = polls(10, 500);
// Closing: up to 101 polls of 10 ms for the watcher; the close-time command (limit 100), and
// once more after up to 13 polls of 35 ms when the connection was still coming up; 101 polls
// of 20 ms for each of reader, recorder, player and writer; a last sleep of 10 ms.
inline constexpr Bound kClose = polls(10, 100) + command(kNormal) + polls(35, 12) +
                                command(kNormal) + 4 * polls(20, 100) + sleepOf(10);

// Stopping a playback: a sleep of 100 ms, then up to 101 polls of 100 ms for the player.
inline constexpr Bound kStopPlayback = sleepOf(100) + polls(100, 100);
// StopReadSound: a playback stopped first, 121 polls of 100 ms for the recorder, the stop
// command (limit 30).
inline constexpr Bound kStopRecording = kStopPlayback + polls(100, 120) + command(kShort);
// CloseReadSoundInPC: as StopReadSound with 61 polls for the recorder.
inline constexpr Bound kCloseHostRead = kStopPlayback + polls(100, 60) + command(kShort);
// The starts of a recording and of a host-read stream send the stream command (limit 30).
inline constexpr Bound kStartRecording = command(kShort);
// StartPlaySound: up to 31 polls of 100 ms for the recorder to leave its burst, then the play
// command (limit 100).
inline constexpr Bound kStartPlayback = polls(100, 30) + command(kNormal);
// FS_Close stops a playback before its command.
inline constexpr Bound kFsClose = kStopPlayback + command(kShort);
// The echo test sends up to three times and waits up to 101 polls for each.
inline constexpr Bound kEcho = 3 * command(kNormal);
// The flash write sends four packets, each with limit 100.
inline constexpr Bound kFlashWrite = 4 * command(kNormal);

// Each 512-byte block a host read delivers waits up to 6001 polls of 1 ms.
constexpr Bound hostRead(int count) {
    const std::uint64_t blocks = count > 0 ? (static_cast<std::uint64_t>(count) + 511) / 512 : 0;
    return blocks * polls(1, 6000);
}
// Each 512-byte block a host write hands over waits up to 101 polls of 2 ms for the block
// before to be taken, and as long for its own.
constexpr Bound hostWrite(int count) {
    const std::uint64_t blocks = count > 0 ? (static_cast<std::uint64_t>(count) + 511) / 512 : 0;
    return blocks * (2 * polls(2, 100));
}

// Queries of the status word and of what the reader stored: no wait at all.
inline constexpr Bound kQuery{};

}  // namespace velk::soak::bounds
