#include "Brennic/core/DeviceNumberFile.h"

#include <climits>
#include <cstring>
#include <optional>

#include "Brennic/core/RegularFile.h"

namespace brennic {

namespace {

constexpr char kHeaderWord[] = "QXDriceNmb";
constexpr std::size_t kHeaderLength = sizeof kHeaderWord - 1;
// The header word, one separator, then up to 20 characters of the number.
constexpr std::size_t kNumberOffset = kHeaderLength + 1;
constexpr std::size_t kMostBytesRead = 31;

// White space as atoi skips it in the C locale, whatever locale the program runs in.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool isServedDevice(int number) {
    return number >= kFirstDevice && number <= kLastDevice;
}

DeviceNumber parseDeviceNumber(const char* text) {
    while (isSpace(*text)) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    // Past this magnitude the number is outside int either way; the digits go on into the
    // text only.
    constexpr long long kBeyondInt = static_cast<long long>(INT_MAX) + 2;
    long long magnitude = 0;
    std::string digits;
    for (; *text >= '0' && *text <= '9'; ++text) {
        digits += *text;
        if (magnitude < kBeyondInt) {
            magnitude = magnitude * 10 + (*text - '0');
        }
    }
    if (digits.empty()) {
        return {};
    }
    DeviceNumber number;
    number.text = (negative ? "-" : "") + digits;
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX) {
        number.value = value < 0 ? INT_MIN : INT_MAX;
        number.inRange = false;
        return number;
    }
    number.value = static_cast<int>(value);
    number.inRange = isServedDevice(number.value);
    return number;
}

DeviceNumber readDeviceNumber(const std::string& path) {
    // As bytes, so that no text-mode translation moves the number's offset.
    char bytes[kMostBytesRead + 1] = {};
    const std::optional<FileStart> read = readFileStart(path.c_str(), bytes, kMostBytesRead);
    if (!read) {
        return {};
    }
    bytes[read->count] = '\0';

    // A file that ends before the number has no number, whatever its first bytes.
    if (read->count < kNumberOffset || std::memcmp(bytes, kHeaderWord, kHeaderLength) != 0) {
        return {};
    }
    return parseDeviceNumber(bytes + kNumberOffset);
}

}  // namespace brennic
