#pragma once
// What the analysis of one recorded line signal found. Times are seconds from the start of the
// recording; levels are dBm0 (a full-scale sine is +3.14 dBm0, the digital-milliwatt convention
// of G.711).

#include <cstdint>
#include <string>
#include <vector>

namespace brennic::analyze {

struct FileFacts {
    std::string path;
    std::string layout;  // "A-law WAV with 48-byte header", "WAV, 16-bit PCM", ...
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;  // samples per channel that were analysed
    double seconds = 0;
    // Things about the file that the reader should know but that did not stop the analysis,
    // for instance a header that still carries the sizes of a recording that never ended.
    std::vector<std::string> notes;
};

struct SignalLevel {
    double rmsDbm0 = -99;        // over the whole recording
    double activeRmsDbm0 = -99;  // over the 20 ms frames that carry any signal
    double peakDbm0 = -99;       // largest sample, as the level of a sine of that amplitude
    double activeSeconds = 0;
};

// One caller-identification message, FSK or DTMF.
struct CallerId {
    double start = 0;        // first sound of the message (channel seizure, mark or first digit)
    double end = 0;          // when its last character was received
    std::string modulation;  // "Bell 202", "V.23", "FSK" (either), "DTMF"
    std::string form;        // "single data message", "multiple data message", "DTMF"
    int messageType = -1;    // 0x04, 0x80, ... for FSK; -1 for DTMF and unreadable messages
    // FSK messages end in a checksum; a message whose checksum does not add up is reported with
    // no number, name or time, since none of its bytes can be trusted. DTMF carries none.
    enum class Checksum { good, bad, none } checksum = Checksum::none;
    std::string number;
    std::string name;
    std::string dateTime;  // MMDDHHMM as sent
    std::string absence;   // why a number or name is missing, as the exchange said it
    std::string raw;       // DTMF: the digit string as received
};

// A stretch of one kind of tone: a ring burst or a burst of 450 Hz tone.
struct Burst {
    double start = 0;
    double end = 0;
    double levelDbm0 = -99;
    double seconds() const { return end - start; }
};

struct KeyTone {
    double start = 0;
    double end = 0;
    char key = 0;
};

// On and off times of a run of bursts that belong together (one call's rings, one stretch of
// busy tone).
struct Cadence {
    int count = 0;
    double onMin = 0, onMean = 0, onMax = 0;
    int offCount = 0;
    double offMin = 0, offMean = 0, offMax = 0;
};

// Rings and caller identification close together in time: one incoming call.
struct Call {
    double start = 0;
    double end = 0;
    std::vector<Burst> rings;
    Cadence ringCadence;
    std::vector<CallerId> callerIds;
};

// A stretch of 450 Hz tone bursts: busy tone when the bursts are short, else a steady or slow
// tone (dial tone, ring-back).
struct ToneRun {
    std::string kind;  // "busy tone" or "450 Hz tone"
    std::vector<Burst> bursts;
    Cadence cadence;
};

struct Report {
    FileFacts file;
    SignalLevel level;
    std::vector<Call> calls;
    std::vector<ToneRun> toneRuns;
    std::vector<KeyTone> keyTones;  // DTMF heard outside caller identification
};

}  // namespace brennic::analyze
