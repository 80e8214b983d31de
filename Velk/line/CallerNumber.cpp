#include "Velk/line/CallerNumber.h"

#include <algorithm>

#include "Velk/transport/ResultCode.h"

namespace velk::line {
namespace {

constexpr std::size_t kBodyStart = 3;
// The store cuts a message at the packet's end: at most record bytes 0 .. 62 come from it.
constexpr std::size_t kStoredEnd = 63;
constexpr std::size_t kDateTimeLength = 8;
constexpr std::size_t kSingleLimit = 57;
constexpr std::size_t kMultipleLimit = 30;
constexpr std::uint8_t kNumberParameter = 2;

// The body bytes the record really holds are [kBodyStart, end); the message claims
// [kBodyStart, declaredEnd), which is more when the store cut it.
struct Body {
    const std::uint8_t* record;
    std::size_t end;
    std::size_t declaredEnd;
};

// Appends bytes to the text, up to its room, keeping it terminated.
class Text {
public:
    explicit Text(char* out) : out_(out) { out_[0] = 0; }
    void append(std::uint8_t byte) {
        if (length_ + 1 < kCallerTextSize) {
            out_[length_++] = static_cast<char>(byte);
            out_[length_] = 0;
        }
    }

private:
    char* out_;
    std::size_t length_ = 0;
};

// The number follows the 8-byte date-and-time field, as the box sent it.
void singleMessage(const Body& b, Text& text) {
    const std::size_t from = kBodyStart + kDateTimeLength;
    const std::size_t to = std::min(b.end, from + kSingleLimit);
    for (std::size_t i = from; i < to; ++i) {
        text.append(b.record[i]);
    }
}

// Parameters of type, length and data; the number is the first parameter of type 2. A
// parameter whose header does not lie inside the body ends the walk with no number; one whose
// data run past the body gives what the body holds of them.
void multipleMessage(const Body& b, Text& text) {
    std::size_t at = kBodyStart;
    while (at + 1 < b.end && b.record[at] != kNumberParameter) {
        at += b.record[at + 1] + std::size_t{2};
    }
    if (at + 1 >= b.end) {
        return;
    }
    const std::size_t from = at + 2;
    const std::size_t count = std::min<std::size_t>(b.record[at + 1], kMultipleLimit);
    const std::size_t to = std::min(b.end, from + count);
    for (std::size_t i = from; i < to; ++i) {
        text.append(b.record[i] & 0x7F);
    }
}

// The digits of the body, in order; a body that starts with 0xFF has a frame byte at each end.
void dtmfMessage(const Body& b, Text& text) {
    std::size_t from = kBodyStart;
    std::size_t to = b.end;
    if (from < to && b.record[from] == 0xFF) {
        from += 1;
        to = std::min(to, b.declaredEnd - 1);
    }
    for (std::size_t i = from; i < to; ++i) {
        if (b.record[i] >= '0' && b.record[i] <= '9') {
            text.append(b.record[i]);
        }
    }
}

}  // namespace

int decodeCallerNumber(const std::uint8_t* record, std::size_t size, char* out) {
    Text text(out);
    if (size == 0) {
        return 1;
    }
    if (record[0] != 1) {
        return record[0] == 2 ? transport::kReceptionFailed : 1;
    }
    if (size <= kBodyStart) {
        return 1;
    }
    const std::size_t declaredEnd = kBodyStart + record[2];
    const Body body{record, std::min({declaredEnd, kStoredEnd, size}), declaredEnd};
    switch (record[1]) {
        case kCallerSingle:
            singleMessage(body, text);
            break;
        case kCallerMultiple:
            multipleMessage(body, text);
            break;
        case kCallerDtmf:
            dtmfMessage(body, text);
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace velk::line
