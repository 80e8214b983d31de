// The signal-test program's device-number file: any bytes as "QXDriceNmb.ini". The device the
// program takes is checked against the number the file writes: after the header word "QXDriceNmb"
// and one separator, white space, a sign and decimal digits, read to the first other byte or
// the 31st byte of the file. The program takes a number it serves (0..3) exactly when the file
// writes that number, and otherwise refuses it or, without a number, takes device 0; a number
// beyond int is refused, never wrapped into a served one.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Brennic/core/DeviceNumberFile.h"
#include "FuzzSupport.h"

namespace {

using velk::fuzz::require;

constexpr std::size_t kNumberOffset = 11;
constexpr std::size_t kMostBytesRead = 31;

bool space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number the file writes, held at a bound far outside int so that it cannot wrap.
long long writtenNumber(const std::uint8_t* data, std::size_t size) {
    const std::size_t end = size < kMostBytesRead ? size : kMostBytesRead;
    std::size_t at = kNumberOffset;
    while (at < end && space(data[at])) {
        ++at;
    }
    bool negative = false;
    if (at < end && (data[at] == '+' || data[at] == '-')) {
        negative = data[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < end && data[at] >= '0' && data[at] <= '9'; ++at) {
        value = value < 1000000000000LL ? value * 10 + (data[at] - '0') : value;
    }
    return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static velk::fuzz::InputFile file("QXDriceNmb.ini");
    file.hold(data, size);
    const brennic::DeviceNumber read = brennic::readDeviceNumber(file.path());

    const bool headed = size >= kNumberOffset && std::memcmp(data, "QXDriceNmb", 10) == 0;
    if (!headed) {
        require(read.value == 0 && read.inRange);
        return 0;
    }
    const long long written = writtenNumber(data, size);
    const bool served = written >= brennic::kFirstDevice && written <= brennic::kLastDevice;
    require(read.inRange == served);
    // A number that fits an int keeps its value, served or not; none is wrapped into one.
    const bool fitsInt = written >= INT_MIN && written <= INT_MAX;
    require(!fitsInt || read.value == written);
    return 0;
}
