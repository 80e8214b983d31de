// The notice the user sees when a box's connection is lost, and the marks in linkNotice that
// decide whether a loss is told.
#pragma once

#include <cstdint>
#include <string>

#include "Velk/transport/DeviceSlot.h"

namespace velk::transport {

// The notice text in code page 936, naming the box as users count it: device 0 is QX(1).
std::string connectionNoticeText(int device);

// linkNotice: a loss not yet looked at by the watcher (set by the status reader), and the
// mark a recording holds while it streams. A loss the watcher finds with the mark held is
// dropped untold: it belongs to the recording, whose stop reports it.
inline constexpr std::uint32_t kLinkNoticePending = 0x1;
inline constexpr std::uint32_t kLinkStreamingMark = 0x2;

// Drops a recording's streaming mark together with any loss seen while it was held, in one
// step: the watcher, whenever it looks, finds either both or neither, never a loss of the
// recording's without its mark.
void dropStreamingMark(DeviceSlot& s);

}  // namespace velk::transport
