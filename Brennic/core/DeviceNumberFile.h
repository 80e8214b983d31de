// The device-number file "QXDriceNmb.ini": the header word "QXDriceNmb", one separator
// character, then the device number in decimal.
#pragma once

#include <string>

namespace brennic {

inline constexpr const char* kDeviceNumberFile = "QXDriceNmb.ini";
// The library serves these device numbers and no others.
inline constexpr int kFirstDevice = 0;
inline constexpr int kLastDevice = 3;

struct DeviceNumber {
    int value = 0;
    // False for a number outside kFirstDevice..kLastDevice: the program refuses it rather
    // than open a box the user did not name.
    bool inRange = true;
};

// Reads at most the first 31 bytes of the file at path. A missing file, a wrong header word
// (case matters) or a file that ends before the number's offset gives device 0; the number is
// read as the C library's atoi reads it.
DeviceNumber readDeviceNumber(const std::string& path = kDeviceNumberFile);

bool isServedDevice(int number);

}  // namespace brennic
