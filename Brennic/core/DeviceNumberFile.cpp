#include "Brennic/core/DeviceNumberFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brennic {

namespace {

constexpr char kHeaderWord[] = "QXDriceNmb";
constexpr std::size_t kHeaderLength = sizeof kHeaderWord - 1;
// The header word, one separator, then up to 20 characters of the number.
constexpr std::size_t kNumberOffset = kHeaderLength + 1;
constexpr std::size_t kMostBytesRead = 31;

}  // namespace

bool isServedDevice(int number) {
    return number >= kFirstDevice && number <= kLastDevice;
}

DeviceNumber readDeviceNumber(const std::string& path) {
    // Binary, so that no text-mode translation moves the number's offset.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    char bytes[kMostBytesRead + 1] = {};
    const std::size_t count = std::fread(bytes, 1, kMostBytesRead, file);
    std::fclose(file);
    bytes[count] = '\0';

    // A file that ends before the number has no number, whatever its first bytes.
    if (count < kNumberOffset || std::memcmp(bytes, kHeaderWord, kHeaderLength) != 0) {
        return {};
    }
    const int value = std::atoi(bytes + kNumberOffset);
    return {value, isServedDevice(value)};
}

}  // namespace brennic
