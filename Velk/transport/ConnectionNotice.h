// The notice the user sees when a box's connection is lost.
#pragma once

#include <string>

namespace velk::transport {

// The notice text in code page 936, naming the box as users count it: device 0 is QX(1).
std::string connectionNoticeText(int device);

}  // namespace velk::transport
