// The command channel: one outstanding command per box, marked by the busy flag and
// completed by the next completing status packet.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "Velk/transport/CommandCode.h"
#include "Velk/transport/DeviceSlot.h"

namespace velk::transport {

using CommandPacket = std::array<std::uint8_t, kPacketSize>;

// Command code (CommandCode.h) in byte 0, the parameters from byte 1 on, every other byte 0.
CommandPacket makeCommand(std::uint8_t code, std::initializer_list<std::uint8_t> params = {});

// Poll limits of the commands, in 100 ms polls.
inline constexpr int kLimitShort = 30;
inline constexpr int kLimitNormal = 100;
inline constexpr int kLimitLong = 200;

// Hands one packet to the writer worker: 1, -2 when no writer runs, -3 when an earlier
// command or the recorder's pause did not complete in time. Does not wait for the answer.
// serial, when given, receives the number that identifies this command to awaitAnswer, and
// marks it awaited: the caller must then await it. An earlier command nobody awaits does not
// refuse this one; after the full wait it gives way.
// moot, when given, ends the wait for the earlier command early (-3, nothing sent) once it
// holds: for a command that only matters while something else is still there.
int handOver(DeviceSlot& s, const std::uint8_t* packet, std::uint32_t* serial = nullptr,
             const std::function<bool()>& moot = {});

// For the writer, between its claims: when the channel is idle and nobody holds it, places one
// acknowledgement the reader owes for the writer to claim. True when one was placed. May wait
// for a recording to pause, as every hand-over does; never waits for the channel.
bool handOverOwedAck(DeviceSlot& s);

// Whether an owed acknowledgement could go out now (the channel is idle).
bool ackDue(const DeviceSlot& s);

// Waits up to limit polls of 100 ms for the outstanding command to complete; false after poll
// limit + 1. Each poll ends early when the reader completes the command. moot, when given and
// once it holds, ends the wait at once with false.
bool waitForCompletion(DeviceSlot& s, int limit, const std::function<bool()>& moot = {});

// waitForCompletion for the command handed over as serial, which has also completed once a
// later packet holds the channel. When it gives up, the command stays outstanding but is no
// longer awaited: the next command waits its full time for a late answer, then takes the
// channel (see handOver).
bool awaitAnswer(DeviceSlot& s, std::uint32_t serial, int limit,
                 const std::function<bool()>& moot = {});

// Lowers the busy flag of the command handed over as serial, unless a later command owns it:
// for a caller that sends the same packet again at once, whose late answer answers the copy.
void abandonCommand(DeviceSlot& s, std::uint32_t serial);

// The pattern of every command operation: refuse with -1 while not connected, hand the packet
// over, and wait up to limit polls of 100 ms for its completion (1, or -3 after limit + 1).
// moot: as for handOver, for both waits.
int sendAndWait(int device, const CommandPacket& packet, int limit,
                const std::function<bool()>& moot = {});

}  // namespace velk::transport
