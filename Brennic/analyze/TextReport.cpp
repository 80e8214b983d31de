// The report as a technician reads it.

#include <cstdio>
#include <string>

#include "Brennic/analyze/Analyze.h"

namespace brennic::analyze {

namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut, since the buffer
// also holds the closing zero.
std::string format(const char* pattern, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a);
    return buf;
}

std::string seconds(double s) {
    return format("%.3f s", s);
}
// The plus in the pattern keeps the sign on positive levels too: 3 gives "+3.0 dBm0", -9.04 gives
// "-9.0 dBm0".
std::string dbm0Text(double d) {
    return format("%+.1f dBm0", d);
}

// Text from the line may hold any byte: show the printable ones and escape the rest.
std::string printable(const std::string& text) {
    std::string out;
    // The byte must be unsigned. As a negative char, 0xE9 would fail the range test just the same
    // but print as \xFFFFFFE9 instead of \xE9.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The unit follows the mean alone, as in "2.000 s (1.980 to 2.020)".
std::string range(double mean, double low, double high) {
    return seconds(mean) + " (" + format("%.3f", low) + " to " + format("%.3f", high) + ")";
}

std::string cadenceText(const Cadence& c) {
    std::string out = "on " + range(c.onMean, c.onMin, c.onMax);
    // With no gaps counted there is no off time to describe, so only the on part is written.
    if (c.offCount > 0) {
        out += ", off " + range(c.offMean, c.offMin, c.offMax);
    }
    return out;
}

std::string checksumText(CallerId::Checksum checksum) {
    switch (checksum) {
        case CallerId::Checksum::good:
            return "checksum good";
        case CallerId::Checksum::bad:
            return "checksum BAD";
        default:
            return "no checksum";
    }
}

// Appends to out, so the caller decides where the block stands. The modulation gets " FSK" after
// it unless it is exactly "DTMF".
void callerIdText(const CallerId& id, std::string& out) {
    out += "    Caller identification at " + seconds(id.start) + " to " + seconds(id.end) + ": " +
           id.modulation + (id.modulation == "DTMF" ? "" : " FSK") + ", " + id.form + ", " +
           checksumText(id.checksum) + "\n";
    // After a bad checksum no field can be relied on, so the early return keeps number, name, date
    // and raw digits out of the report.
    if (id.checksum == CallerId::Checksum::bad) {
        out += "      message corrupted: no number reported\n";
        return;
    }
    // The number line appears even when empty, as "(none)"; the fields after it are left out when
    // empty.
    out += "      number: " + (id.number.empty() ? "(none)" : printable(id.number)) + "\n";
    if (!id.name.empty()) {
        out += "      name: " + printable(id.name) + "\n";
    }
    if (!id.dateTime.empty()) {
        out += "      date and time (MMDDHHMM): " + printable(id.dateTime) + "\n";
    }
    if (!id.absence.empty()) {
        out += "      withheld: " + id.absence + "\n";
    }
    if (!id.raw.empty()) {
        out += "      digits as sent: " + printable(id.raw) + "\n";
    }
}

}  // namespace

// Builds the whole report as one string and prints nothing itself. Missing calls and key tones are
// stated as "none", while missing tone runs leave no line.
std::string textReport(const Report& report) {
    const FileFacts& f = report.file;
    std::string out = "Recording: " + f.path + "\n";
    out +=
        "  " + f.layout + ", " + std::to_string(f.sampleRate) + " Hz, " + seconds(f.seconds) + "\n";
    for (const std::string& note : f.notes) {
        out += "  note: " + note + "\n";
    }
    const SignalLevel& l = report.level;
    out += "Level: " + dbm0Text(l.rmsDbm0) + " over the whole recording, " +
           dbm0Text(l.activeRmsDbm0) + " over its " + seconds(l.activeSeconds) +
           " of signal; peak " + dbm0Text(l.peakDbm0) + "\n";

    if (report.calls.empty()) {
        out += "Calls: none\n";
    } else {
        out += "Calls: " + std::to_string(report.calls.size()) + "\n";
    }
    int number = 0;
    for (const Call& call : report.calls) {
        out += "  Call " + std::to_string(++number) + " from " + seconds(call.start) + " to " +
               seconds(call.end) + ": " + std::to_string(call.rings.size()) + " ring(s), " +
               std::to_string(call.callerIds.size()) + " caller identification(s)\n";
        for (const CallerId& id : call.callerIds) {
            callerIdText(id, out);
        }
        // The cadence is shown only when there are rings to measure. The ring list gives bare
        // start-end pairs and one unit at the end of the line.
        if (!call.rings.empty()) {
            out += "    Ring cadence: " + std::to_string(call.ringCadence.count) + " ring(s), " +
                   cadenceText(call.ringCadence) + "\n";
            out += "    Rings:";
            for (const Burst& ring : call.rings) {
                out += " " + format("%.3f", ring.start) + "-" + format("%.3f", ring.end);
            }
            out += " s\n";
        }
    }
    // Each run must hold at least one burst, because front() and back() are undefined on an empty
    // list. The level shown is that of the first burst, not a mean.
    for (const ToneRun& run : report.toneRuns) {
        out += "Tone: " + run.kind + " (450 Hz) from " + seconds(run.bursts.front().start) +
               " to " + seconds(run.bursts.back().end) + ", " + std::to_string(run.cadence.count) +
               " burst(s), " + cadenceText(run.cadence) + ", " +
               dbm0Text(run.bursts.front().levelDbm0) + "\n";
    }
    if (report.keyTones.empty()) {
        out += "Key tones: none\n";
    } else {
        out += "Key tones:";
        for (const KeyTone& key : report.keyTones) {
            out += " " + std::string(1, key.key) + "@" + format("%.3f", key.start);
        }
        out += "\n";
    }
    return out;
}

}  // namespace brennic::analyze
