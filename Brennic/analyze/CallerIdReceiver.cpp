/*
 * Runs three spandsp receivers over the same samples and turns their reports into caller
 * identification records. feed() sets the current time and hands the samples to each receiver in
 * turn; decoded bytes come back through onMessage and failed checksums through onLog, and both
 * land in one shared event list. messages() later sorts and merges those events and splits their
 * bytes into fields, using the same receivers as parsers. Steps are to be fed in time order, with
 * restart() before the first step after a skipped stretch.
 */
#include "Brennic/analyze/CallerIdReceiver.h"

extern "C" {
#include <spandsp.h>
}

#include <algorithm>
#include <cstring>
#include <string>

namespace brennic::analyze {

namespace {

enum class Source { bell202, v23, dtmf };

struct Event {
    Source source;
    double time;
    std::vector<std::uint8_t> bytes;  // empty: a message whose checksum did not add up
};

// Reports of one message by the two FSK receivers arrive in the same block; reports further
// apart than this are different messages.
constexpr double kSameMessageSeconds = 0.5;

// spandsp 0.0.6 tells of a failed checksum only through its log, whose handler has no user
// pointer. The receivers run synchronously inside feed(), so the receiver being fed is known
// on this thread while its log handler runs.
struct Feeding {
    std::vector<Event>* events = nullptr;
    Source source = Source::bell202;
    double time = 0;
};
// One copy per thread, so receivers fed on different threads do not mix their events. Outside a
// feed the events pointer is null, and onLog then drops whatever is logged.
thread_local Feeding feeding;

void onLog(int /*level*/, const char* text) {
    // The match depends on spandsp's exact wording. The event carries no bytes, which is how
    // messages() tells a failure from a decode.
    if (feeding.events != nullptr && std::strstr(text, "Sumcheck failed") != nullptr) {
        feeding.events->push_back({feeding.source, feeding.time, {}});
    }
}

std::string text(const std::uint8_t* body, int length) {
    return std::string(reinterpret_cast<const char*>(body), static_cast<size_t>(length));
}

std::string fskAbsence(const std::string& code) {
    if (code == "O") {
        return "unavailable (out of area)";
    }
    if (code == "P") {
        return "private";
    }
    return "absent (" + code + ")";
}

// The letter is part of the code: B00 and D3 both mean unavailable, while an unlisted pair such as
// B77 is kept readable as "absent (B77)".
std::string dtmfAbsence(char field, const std::string& code) {
    if (field == 'B' && code == "00") {
        return "unavailable";
    }
    if (field == 'B' && code == "10") {
        return "restricted";
    }
    if (field == 'D' && code == "1") {
        return "private";
    }
    if (field == 'D' && code == "2") {
        return "international";
    }
    if (field == 'D' && code == "3") {
        return "unavailable";
    }
    return "absent (" + std::string(1, field) + code + ")";
}

// Caller-identification parameter types of the multiple data message.
constexpr std::uint8_t kDateTime = 0x01;
constexpr std::uint8_t kCallerNumber = 0x02;
constexpr std::uint8_t kNumberAbsent = 0x04;
constexpr std::uint8_t kCallerName = 0x07;
constexpr std::uint8_t kNameAbsent = 0x08;
// Message types, compared with the first byte of a message. They are separate from the parameter
// types above, so 0x04 can stand for both a single data message and an absent number.
constexpr std::uint8_t kSingleDataMessage = 0x04;
constexpr std::uint8_t kMultipleDataMessage = 0x80;
constexpr int kDateTimeLength = 8;

// The message must not be empty, since its first byte is read at once; messages() passes only
// decodes that have bytes. The receiver must be the one that decoded it, as its standard decides
// how the fields are split.
void readFskFields(adsi_rx_state_t* rx, const std::vector<std::uint8_t>& msg, CallerId& id) {
    id.messageType = msg[0];
    id.form = msg[0] == kSingleDataMessage     ? "single data message"
              : msg[0] == kMultipleDataMessage ? "multiple data message"
                                               : "message type " + std::to_string(msg[0]);
    const int length = static_cast<int>(msg.size());
    std::uint8_t type = 0;
    const std::uint8_t* body = nullptr;
    int bodyLength = 0;
    // Position -1 starts the walk. This first call only gets past the header, so its type and body
    // are not used.
    int pos = adsi_next_field(rx, msg.data(), length, -1, &type, &body, &bodyLength);
    while (pos > 0 && pos <= length) {
        pos = adsi_next_field(rx, msg.data(), length, pos, &type, &body, &bodyLength);
        if (pos < 0 || bodyLength < 0) {
            break;
        }
        if (msg[0] == kSingleDataMessage) {
            // One field: the date and time, then the number (or a letter for its absence).
            const int dateLength = std::min(bodyLength, kDateTimeLength);
            // A body of 15 characters gives 8 of date and time and 7 of number. With 8 or fewer,
            // all of it becomes the date and time and the number stays empty.
            id.dateTime = text(body, dateLength);
            const std::string rest = text(body + dateLength, bodyLength - dateLength);
            if (rest == "O" || rest == "P") {
                id.absence = fskAbsence(rest);
            } else {
                id.number = rest;
            }
            break;
        }
        const std::string value = text(body, bodyLength);
        switch (type) {
            case kDateTime:
                id.dateTime = value;
                break;
            case kCallerNumber:
                id.number = value;
                break;
            case kNumberAbsent:
                id.absence = fskAbsence(value);
                break;
            case kCallerName:
                id.name = value;
                break;
            case kNameAbsent:
                // The reason for a missing number takes precedence over that for a missing name.
                // kNumberAbsent assigns without this test, so the order of the two fields does not
                // matter.
                if (id.absence.empty()) {
                    id.absence = "name " + fskAbsence(value);
                }
                break;
            default:
                break;
        }
    }
}

// The DTMF forms: A<number>C, A<number>#, D<number>C, <number>#, with B<code> or D<code> for
// a number that is not given.
void readDtmfFields(adsi_rx_state_t* rx, const std::vector<std::uint8_t>& msg, CallerId& id) {
    id.form = "DTMF";
    id.raw = text(msg.data(), static_cast<int>(msg.size()));
    const int length = static_cast<int>(msg.size());
    std::uint8_t type = 0;
    const std::uint8_t* body = nullptr;
    int bodyLength = 0;
    int pos = -1;
    while ((pos = adsi_next_field(rx, msg.data(), length, pos, &type, &body, &bodyLength)) > 0) {
        // A field without a body has nothing to store; continue still runs the loop condition,
        // which moves on to the next field.
        if (bodyLength <= 0) {
            continue;
        }
        const std::string value = text(body, bodyLength);
        const char field = static_cast<char>(type);
        // Type 0 is a run of digits with no letter before it, as in <number>#. A D field is told
        // apart by length: D12345C has five digits and is a number, D1C has one and is a reason
        // code.
        if (field == 'A' || (field == 0 && id.number.empty())) {
            id.number = value;
        } else if (field == 'D' && value.size() > 2 && id.number.empty()) {
            id.number = value;  // the form that opens with D instead of A
        } else if (field == 'B' || field == 'D') {
            id.absence = dtmfAbsence(field, value);
        }
    }
}

}  // namespace

// The sinks point back at this object and spandsp keeps pointers to the sinks, so it must stay at
// one address; CallerIdReceiver holds it on the heap for that.
struct CallerIdReceiver::Receivers {
    adsi_rx_state_t* bell202 = nullptr;
    adsi_rx_state_t* v23 = nullptr;
    adsi_rx_state_t* dtmf = nullptr;
    std::vector<Event> events;
    double time = 0;

    struct Sink {
        Receivers* owner;
        Source source;
    };
    Sink bell202Sink{this, Source::bell202};
    Sink v23Sink{this, Source::v23};
    Sink dtmfSink{this, Source::dtmf};

    static void onMessage(void* user, const std::uint8_t* msg, int length) {
        auto* sink = static_cast<Sink*>(user);
        sink->owner->events.push_back(
            {sink->source, sink->owner->time, std::vector<std::uint8_t>(msg, msg + length)});
    }

    // A new receiver, or the same one set back to its first state when rx is given.
    adsi_rx_state_t* make(int standard, Sink& sink, adsi_rx_state_t* rx = nullptr) {
        rx = adsi_rx_init(rx, standard, &Receivers::onMessage, &sink);
        // Set again after every init, because that resets the logging state too. Without the
        // warning level and the handler, failed checksums would go unnoticed.
        logging_state_t* log = adsi_rx_get_logging_state(rx);
        span_log_set_level(log, SPAN_LOG_WARNING);
        span_log_set_message_handler(log, &onLog);
        return rx;
    }

    void feed(adsi_rx_state_t* rx, Source source, std::span<const std::int16_t> samples) {
        feeding = {&events, source, time};
        adsi_rx(rx, samples.data(), static_cast<int>(samples.size()));
        feeding = {};
    }
};

CallerIdReceiver::CallerIdReceiver() : receivers_(std::make_unique<Receivers>()) {
    Receivers& r = *receivers_;
    r.bell202 = r.make(ADSI_STANDARD_CLASS, r.bell202Sink);
    r.v23 = r.make(ADSI_STANDARD_CLIP, r.v23Sink);
    r.dtmf = r.make(ADSI_STANDARD_CLIP_DTMF, r.dtmfSink);
}

CallerIdReceiver::~CallerIdReceiver() {
    adsi_rx_free(receivers_->bell202);
    adsi_rx_free(receivers_->v23);
    adsi_rx_free(receivers_->dtmf);
}

// Only the decoding state is reset, in place, so the pointers stay valid and the events collected
// so far are kept.
void CallerIdReceiver::restart() {
    Receivers& r = *receivers_;
    r.make(ADSI_STANDARD_CLASS, r.bell202Sink, r.bell202);
    r.make(ADSI_STANDARD_CLIP, r.v23Sink, r.v23);
    r.make(ADSI_STANDARD_CLIP_DTMF, r.dtmfSink, r.dtmf);
}

void CallerIdReceiver::feed(std::span<const std::int16_t> samples, double endTime) {
    Receivers& r = *receivers_;
    // Set before any receiver runs, since the callbacks stamp their events with it. An event's
    // time is therefore the end of the step in which it was reported.
    r.time = endTime;
    r.feed(r.bell202, Source::bell202, samples);
    r.feed(r.v23, Source::v23, samples);
    r.feed(r.dtmf, Source::dtmf, samples);
}

std::vector<HeardCallerId> CallerIdReceiver::messages() const {
    const Receivers& r = *receivers_;
    std::vector<HeardCallerId> out;
    std::vector<Event> events = r.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });

    for (size_t i = 0; i < events.size();) {
        const Event& first = events[i];
        if (first.source == Source::dtmf) {
            HeardCallerId heard;
            heard.id.start = heard.id.end = first.time;
            heard.id.modulation = "DTMF";
            readDtmfFields(r.dtmf, first.bytes, heard.id);
            out.push_back(std::move(heard));
            ++i;
            continue;
        }
        // The FSK reports of one message: a good decode by either receiver outweighs a failed
        // checksum in the other.
        size_t end = i;
        // The first good decode becomes the reference, and a receiver is credited only if its
        // bytes equal it.
        const Event* good = nullptr;
        bool bell202 = false;
        bool v23 = false;
        // The window is measured from the first event of the group, not from the previous one:
        // with reports at 10.0, 10.4 and 10.6 s, the third starts a new message. A DTMF event also
        // closes the group.
        while (end < events.size() && events[end].source != Source::dtmf &&
               events[end].time - first.time <= kSameMessageSeconds) {
            const Event& e = events[end];
            if (!e.bytes.empty()) {
                if (good == nullptr) {
                    good = &e;
                }
                if (e.bytes == good->bytes) {
                    (e.source == Source::bell202 ? bell202 : v23) = true;
                }
            }
            ++end;
        }
        HeardCallerId heard;
        heard.id.modulation = "FSK";
        if (good != nullptr) {
            heard.id.start = heard.id.end = good->time;
            heard.id.checksum = CallerId::Checksum::good;
            heard.byBell202Receiver = bell202;
            heard.byV23Receiver = v23;
            readFskFields(good->source == Source::bell202 ? r.bell202 : r.v23, good->bytes,
                          heard.id);
        } else {
            heard.id.start = heard.id.end = first.time;
            heard.id.checksum = CallerId::Checksum::bad;
            heard.id.form = "unreadable message";
            // With no good decode, the flags tell which receivers reported the failure.
            for (size_t k = i; k < end; ++k) {
                (events[k].source == Source::bell202 ? heard.byBell202Receiver
                                                     : heard.byV23Receiver) = true;
            }
        }
        out.push_back(std::move(heard));
        // The first event always passes the loop's test, so end is at least i + 1 and the outer
        // loop moves forward.
        i = end;
    }
    return out;
}

}  // namespace brennic::analyze
