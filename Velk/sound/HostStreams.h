// The host-side streams: the application takes the line's sound from two read buffers and hands
// sound to play through one write buffer. Each buffer has one writer at a time, handed over by
// its full flag: the filling side stores the flag with release order after the data, the
// emptying side loads it with acquire order before reading and clears it with release order
// once done.
#pragma once

#include <cstdint>

#include "Velk/transport/DeviceSlot.h"

namespace velk::sound {

inline constexpr std::uint32_t kHostBlock = 512;

// Recorder side. Waits, polling every 1 ms, for the application to ask for a block (recordOn);
// false when the stream was closed, the device is closing, or nobody asked within the bound.
bool waitForReadRequest(transport::DeviceSlot& s);

// Recorder side. Hands n bytes of data to the application in the buffer the selector names and
// moves the selector on; waits, polling every 2 ms, while that buffer is still full and the
// stream goes on. A block that finds its buffer still full when the stream ends is dropped.
void deliverHostBlock(transport::DeviceSlot& s, bool& selectorA, const std::uint8_t* data,
                      std::uint32_t n);

// Player side. Waits, polling every 2 ms, for a block from the application, a stop or the loss
// of the connection; copies the block (at most 512 bytes) and gives its size; false on a stop
// or a loss, with the block left where it is.
bool takeHostWriteBlock(transport::DeviceSlot& s, std::uint8_t* block, std::uint32_t& n);
// Player side: the block has gone to the pipe; the application may fill the buffer again.
void releaseHostWriteBlock(transport::DeviceSlot& s);

}  // namespace velk::sound
