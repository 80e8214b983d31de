#include "Velk/sim/SimCallerIdEncoder.h"

#include "Velk/sim/SimLineScript.h"

namespace velk::sim {
namespace {

// The date and time field of FSK messages, month day hour minute.
constexpr char kDateTime[] = "11021530";

std::uint8_t checksum(const std::vector<std::uint8_t>& message) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : message) {
        sum += b;
    }
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// Message type and length, the body, and the checksum that makes the whole sum to 0.
std::vector<std::uint8_t> fskMessage(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    // Room for the whole message first: GCC 12 at -O3 misreads the copy that growing a
    // two-byte vector makes as out of bounds (-Warray-bounds).
    std::vector<std::uint8_t> message;
    message.reserve(body.size() + 3);
    message.push_back(type);
    message.push_back(static_cast<std::uint8_t>(body.size()));
    message.insert(message.end(), body.begin(), body.end());
    message.push_back(checksum(message));
    return message;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string framed(const std::string& number, SimBus::DtmfFrame frame) {
    using Frame = SimBus::DtmfFrame;
    switch (frame) {
        case Frame::AToC:
            break;
        case Frame::AToHash:
            return "A" + number + "#";
        case Frame::DToC:
            return "D" + number + "C";
        case Frame::ToHash:
            return number + "#";
    }
    return "A" + number + "C";
}

}  // namespace

std::vector<std::uint8_t> callerSignal(const std::string& number, SimBus::CallerIdForm form,
                                       SimBus::DtmfFrame frame) {
    using Form = SimBus::CallerIdForm;
    const std::vector<std::uint8_t> digits = bytesOf(number);
    const std::vector<std::uint8_t> single = fskMessage(0x04, bytesOf(kDateTime + number));
    switch (form) {
        case Form::Single:
            return single;
        case Form::Multiple: {
            std::vector<std::uint8_t> body{1, 8};
            const std::vector<std::uint8_t> date = bytesOf(kDateTime);
            body.insert(body.end(), date.begin(), date.end());
            body.push_back(2);
            body.push_back(static_cast<std::uint8_t>(digits.size()));
            body.insert(body.end(), digits.begin(), digits.end());
            return fskMessage(0x80, body);
        }
        case Form::Dtmf:
            return bytesOf(framed(number, frame));
        case Form::Failed: {
            std::vector<std::uint8_t> broken = single;
            broken.back() = static_cast<std::uint8_t>(broken.back() + 1);
            return broken;
        }
    }
    return {};
}

}  // namespace velk::sim
