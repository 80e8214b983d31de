/*
 * Builds and checks A-law test sound in which each code gives its device and each group of twelve
 * its position. code() and symbolOf() translate between symbols and bytes, while patternByte()
 * alone defines the stream, so the simulated line and the check for an unbroken run both work from
 * it. That check settles whose bytes they are before it decodes a position, because the decoding
 * relies on valid symbols. Nothing is kept between calls, so any stretch can be made or checked on
 * its own.
 */
#include "SoundPattern.h"

#include <cstdio>

namespace velk::soak {
namespace {

// Eight codes per device: the sign and the upper quantisation bit tell the device, the lower
// three bits the symbol. Symbols 0..6 are digits, 7 marks the start of a group.
constexpr int kSync = 7;
// A group is the mark and 11 base-7 digits of the group's number, so that every 12 bytes say
// exactly where in the stream they are (7^11 groups, days of sound).
constexpr std::uint64_t kGroup = 12;
// One less than kGroup, since the mark takes the first place; patternByte() derives each digit's
// weight from both.
constexpr int kDigits = 11;

// The XOR inverts the even bits as A-law does, and 0xD5 flips the sign bit too. Line, device 2,
// symbol 3 gives 0x7B, then 0xAE. Only devices 0 to 3 have codes of their own; 4 would repeat
// those of 0.
std::uint8_t code(Stream stream, int device, int symbol) {
    const int segment = stream == Stream::Line ? 7 : 1;
    const int quantised = ((device >> 1) & 1) * 8 + symbol;
    const int signMask = (device & 1) != 0 ? 0x55 : 0xD5;
    return static_cast<std::uint8_t>(((segment << 4) | quantised) ^ signMask);
}

int symbolOf(Stream stream, int device, std::uint8_t byte) {
    for (int symbol = 0; symbol < 8; ++symbol) {
        if (code(stream, device, symbol) == byte) {
            return symbol;
        }
    }
    return -1;
}

std::uint64_t power7(int exponent) {
    std::uint64_t p = 1;
    for (int i = 0; i < exponent; ++i) {
        p *= 7;
    }
    return p;
}

std::string describe(const char* what, std::size_t at, std::uint8_t got, std::uint8_t wanted,
                     Stream stream) {
    char text[200];
    std::snprintf(text, sizeof text, "%s at byte %zu: 0x%02X (device %d) where 0x%02X belongs",
                  what, at, got, deviceOfByte(stream, got), wanted);
    return text;
}

}  // namespace

std::uint8_t patternByte(Stream stream, int device, std::uint64_t n) {
    const std::uint64_t place = n % kGroup;
    if (place == 0) {
        return code(stream, device, kSync);
    }
    const std::uint64_t group = n / kGroup;
    // The most significant digit comes first, the order in which checkUnbroken() reads them back.
    // Position 1006 is place 10 of group 83, so its digit is 83 / 7 % 7 = 4.
    const int digit = static_cast<int>((group / power7(kDigits - static_cast<int>(place))) % 7);
    return code(stream, device, digit);
}

// The four devices' codes do not overlap, so the first match is the only one. A byte of the other
// stream gives -1, as its segment differs.
int deviceOfByte(Stream stream, std::uint8_t byte) {
    for (int device = 0; device < 4; ++device) {
        if (symbolOf(stream, device, byte) >= 0) {
            return device;
        }
    }
    return -1;
}

PatternCheck checkOwn(Stream stream, int device, const std::uint8_t* bytes, std::size_t n) {
    PatternCheck check;
    for (std::size_t i = 0; i < n; ++i) {
        if (symbolOf(stream, device, bytes[i]) < 0) {
            check.ok = false;
            // Symbol 0 merely represents the device in the message; any of its eight codes would
            // have passed.
            check.problem =
                describe("a byte of another stream", i, bytes[i], code(stream, device, 0), stream);
            return check;
        }
    }
    return check;
}

PatternCheck checkUnbroken(Stream stream, int device, const std::uint8_t* bytes, std::size_t n) {
    PatternCheck check = checkOwn(stream, device, bytes, n);
    if (!check.ok) {
        return check;
    }
    // The first whole group says where the run begins.
    std::size_t mark = 0;
    while (mark < n && mark < kGroup && symbolOf(stream, device, bytes[mark]) != kSync) {
        ++mark;
    }
    // Up to 11 bytes may precede the mark, so 23 bytes are needed to be sure of a whole group. A
    // run stopped here keeps firstPosition at 0.
    if (mark + kGroup > n) {
        return check;  // too short to place; every byte is the device's
    }
    std::uint64_t group = 0;
    for (int d = 0; d < kDigits; ++d) {
        const int symbol = symbolOf(stream, device, bytes[mark + 1 + static_cast<std::size_t>(d)]);
        // checkOwn() has ruled out -1, so the mark is the only symbol left that is not a digit.
        if (symbol == kSync) {
            check.ok = false;
            check.problem = "a group mark where a digit belongs at byte " +
                            std::to_string(mark + 1 + static_cast<std::size_t>(d));
            return check;
        }
        group = group * 7 + static_cast<std::uint64_t>(symbol);
    }
    // Bytes before the mark belong to the previous group: group 83 with its mark at index 5 starts
    // the run at 996 - 5 = 991.
    check.firstPosition = group * kGroup - mark;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t wanted = patternByte(stream, device, check.firstPosition + i);
        if (bytes[i] != wanted) {
            check.ok = false;
            check.problem = describe("the run breaks", i, bytes[i], wanted, stream);
            return check;
        }
    }
    return check;
}

std::string checkMixLeavesLineAlone() {
    // Tries all 1280 pairs of codes and reports the first that changes the line.
    for (int lineDevice = 0; lineDevice < 4; ++lineDevice) {
        for (int lineSymbol = 0; lineSymbol < 8; ++lineSymbol) {
            const std::uint8_t line = code(Stream::Line, lineDevice, lineSymbol);
            for (int playedDevice = 0; playedDevice <= 4; ++playedDevice) {
                for (int playedSymbol = 0; playedSymbol < 8; ++playedSymbol) {
                    // Device 4 stands for silence, which a short last block is filled with.
                    const std::uint8_t played =
                        playedDevice == 4
                            ? static_cast<std::uint8_t>(playedSymbol % 2 ? 0x55 : 0xD5)
                            : code(Stream::Played, playedDevice, playedSymbol);
                    if (sim::mixAlaw(line, played) != line) {
                        char text[120];
                        std::snprintf(text, sizeof text,
                                      "line code 0x%02X mixed with played 0x%02X gives 0x%02X",
                                      line, played, sim::mixAlaw(line, played));
                        return text;
                    }
                }
            }
        }
    }
    return "";
}

void PatternLine::fill(std::uint64_t firstSample, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // One sample is one byte, so the sample number is the stream position and blocks may be
        // requested in any order.
        out[i] = patternByte(Stream::Line, device_, firstSample + i);
    }
}

}  // namespace velk::soak
