// The report as one JSON object, for scripts: the same content as the text, times in seconds,
// levels in dBm0.

#include <cstdio>
#include <string>

#include "Brennic/analyze/Analyze.h"

namespace brennic::analyze {

namespace {

// Text from the line may hold any byte; bytes outside printable ASCII are written as \u00XX
// (read as Latin-1), so the output is valid UTF-8 whatever was sent.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // The escape takes six characters and the closing zero, so it fits.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Three decimals give times to the millisecond: 1.23456 becomes 1.235.
std::string num(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return buf;
}

// Builds a JSON object member by member, in the order of the calls. Each adder returns the object
// itself, so calls can be chained, even on a temporary, as str() returns a string of its own.
class Object {
public:
    // The value must already be valid JSON, as it is inserted unchanged; plain text goes through
    // text(), which quotes it. Keys are not checked for duplicates.
    Object& add(const char* key, const std::string& json) {
        // An empty out_ means no member yet, so the first one brings the opening brace and later
        // ones a comma. The closing brace is added only by str().
        out_ += (out_.empty() ? "{" : ",") + quoted(key) + ":" + json;
        return *this;
    }
    Object& text(const char* key, const std::string& value) { return add(key, quoted(value)); }
    Object& number(const char* key, double value) { return add(key, num(value)); }
    Object& integer(const char* key, long long value) { return add(key, std::to_string(value)); }
    std::string str() const { return out_.empty() ? "{}" : out_ + "}"; }

private:
    std::string out_;
};

// The function given must return finished JSON as a std::string for one item. No items give "[]".
template <typename T, typename F>
std::string array(const std::vector<T>& items, F each) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? "," : "") + each(items[i]);
    }
    return out + "]";
}

std::string burst(const Burst& b) {
    return Object()
        .number("start", b.start)
        .number("end", b.end)
        .number("level", b.levelDbm0)
        .str();
}

std::string cadence(const Cadence& c) {
    Object o;
    o.integer("count", c.count)
        .number("onMean", c.onMean)
        .number("onMin", c.onMin)
        .number("onMax", c.onMax);
    // With one burst or none there are no gaps, and the off times are left out rather than shown
    // as zeros that look measured.
    if (c.offCount > 0) {
        o.number("offMean", c.offMean).number("offMin", c.offMin).number("offMax", c.offMax);
    }
    return o.str();
}

std::string checksum(CallerId::Checksum c) {
    return c == CallerId::Checksum::good ? "good" : c == CallerId::Checksum::bad ? "bad" : "none";
}

std::string callerId(const CallerId& id) {
    Object o;
    o.number("start", id.start)
        .number("end", id.end)
        .text("modulation", id.modulation)
        .text("form", id.form)
        .text("checksum", checksum(id.checksum));
    // Only readFskFields sets a message type, so DTMF and unreadable messages are not given one
    // there; a negative value leaves the key out.
    if (id.messageType >= 0) {
        o.integer("messageType", id.messageType);
    }
    // After a failed checksum no fields were read. Leaving the keys out keeps that apart from a
    // readable message whose number is an empty string.
    if (id.checksum != CallerId::Checksum::bad) {
        o.text("number", id.number);
        o.text("name", id.name).text("dateTime", id.dateTime).text("absence", id.absence);
    }
    // Only DTMF messages fill this, with all the characters received, including the letters around
    // the number.
    if (!id.raw.empty()) {
        o.text("digits", id.raw);
    }
    return o.str();
}

// Takes calls as groupCalls made them; a call with messages but no rings gets an empty ring list
// and a cadence with a count of 0.
std::string call(const Call& c) {
    return Object()
        .number("start", c.start)
        .number("end", c.end)
        .add("callerIds", array(c.callerIds, callerId))
        .add("rings", array(c.rings, burst))
        .add("ringCadence", cadence(c.ringCadence))
        .str();
}

std::string toneRun(const ToneRun& r) {
    return Object()
        .text("kind", r.kind)
        .number("frequency", 450)
        .add("bursts", array(r.bursts, burst))
        .add("cadence", cadence(r.cadence))
        .str();
}

std::string keyTone(const KeyTone& k) {
    return Object()
        .text("key", std::string(1, k.key))
        .number("start", k.start)
        .number("end", k.end)
        .str();
}

}  // namespace

// All five sections are written even when nothing was heard, as empty arrays, so a script can rely
// on the keys. The object ends with a newline.
std::string jsonReport(const Report& report) {
    const FileFacts& f = report.file;
    const SignalLevel& l = report.level;
    const std::string file =
        Object()
            .text("path", f.path)
            .text("layout", f.layout)
            .integer("sampleRate", f.sampleRate)
            .integer("channels", f.channels)
            .integer("samples", f.frames)
            .number("seconds", f.seconds)
            .add("notes", array(f.notes, [](const std::string& n) { return quoted(n); }))
            .str();
    const std::string level = Object()
                                  .number("rms", l.rmsDbm0)
                                  .number("activeRms", l.activeRmsDbm0)
                                  .number("activeSeconds", l.activeSeconds)
                                  .number("peak", l.peakDbm0)
                                  .str();
    return Object()
               .add("file", file)
               .add("level", level)
               .add("calls", array(report.calls, call))
               .add("toneRuns", array(report.toneRuns, toneRun))
               .add("keyTones", array(report.keyTones, keyTone))
               .str() +
           "\n";
}

}  // namespace brennic::analyze
