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
    // A number beyond int's range is held at int's nearest limit.
    int value = 0;
    // False for a number outside kFirstDevice..kLastDevice: the program refuses it rather
    // than open a box the user did not name.
    bool inRange = true;
    // The number as written (sign and digits), for telling the user which one was refused.
    std::string text = "0";
};

// Reads at most the first 31 bytes of the file at path. A missing file, one that is not a
// regular file (a named pipe, a device, a folder), a wrong header word (case matters) or a
// file that ends before the number's offset gives device 0. The number is read as the C
// library's atoi reads it (leading white space, a sign, digits up to the first other
// character; nothing numeric gives 0), except that a number beyond int's range is refused
// rather than wrapped into it.
DeviceNumber readDeviceNumber(const std::string& path = kDeviceNumberFile);

// The number at text, read as readDeviceNumber reads the file's.
DeviceNumber parseDeviceNumber(const char* text);

bool isServedDevice(int number);

}  // namespace brennic
