/*
 * Turns command-line words into options and carries one recording of a telephone line through to
 * an exit code. parseHeadlessArguments fills the options; runHeadless then settles the device
 * number, checks that the file can be written, opens the box, starts the test and polls in fixed
 * steps. A time limit, a finished call, a signal or a recording error ends the polling.
 * CallTracker keeps the state between polls and decides when a call is over. However the polling
 * ends, the recording is stopped first, ExistUSB_IO follows, and only then is the outcome
 * reported.
 */
#include "Brennic/core/HeadlessRun.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Brennic/core/RegularFile.h"
#include "Brennic/core/SignalTest.h"

namespace brennic {

namespace {

constexpr unsigned kPollMs = 100;
// Must stay a multiple of kPollMs: the progress line is due when the elapsed time divides evenly
// by it, here at each tenth poll.
constexpr unsigned kProgressEveryMs = 1000;
constexpr unsigned kBytesPerSecond = 8000;  // A-law, 8000 samples of one byte
// The data chunk's size field takes bytes 44 to 47, so sound starts at byte 48.
constexpr unsigned kHeaderBytes = 48;

// Seconds as the user writes them ("2", "0.5"), in milliseconds; false for anything else.
bool parseSeconds(const std::string& text, unsigned& ms) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end check refuses trailing text such as "2s". Writing !(seconds > 0) rather than seconds
    // <= 0 also refuses "nan", which from_chars accepts; the upper bound refuses "inf" and keeps
    // the milliseconds within unsigned.
    if (error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
        seconds > 86400) {
        return false;
    }
    ms = static_cast<unsigned>(std::lround(seconds * 1000));
    // A positive value can still round to nothing: "0.0004" gives 0 ms and is refused.
    return ms > 0;
}

// NUMBER[,FORM]: 1 to 20 digits, and one of the caller identification's forms.
bool parseSimulatedCall(const std::string& text, HeadlessOptions& options) {
    const std::size_t comma = text.find(',');
    const std::string number = text.substr(0, comma);
    // Only the first comma splits, so "555,dtmf" gives the form dtmf, while "555," and
    // "555,dtmf,x" give forms that are not known and are refused.
    const std::string form = comma == std::string::npos ? "single" : text.substr(comma + 1);
    const bool digits = !number.empty() && number.size() <= 20 &&
                        number.find_first_not_of("0123456789") == std::string::npos;
    const bool known = form == "single" || form == "multiple" || form == "dtmf" || form == "failed";
    if (!digits || !known) {
        return false;
    }
    // Both options are set only after both parts have passed, so a refused value leaves them as
    // they were.
    options.simulatedCall = number;
    options.simulatedForm = form;
    return true;
}

// Checks the form only. "7" passes here and is refused later by runHeadless with its own exit
// code, while "1x" or a number too large for int is a bad argument.
bool parseDevice(const std::string& text, int& device) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), device);
    return error == std::errc{} && end == text.data() + text.size();
}

std::string secondsText(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// A recording file's length and the time of sound it holds.
std::string lengthText(std::uint64_t length) {
    // Guards the unsigned subtraction for a file shorter than its header. A file of 16048 bytes
    // holds 16000 bytes of sound, shown as 2.0 s.
    const std::uint64_t sound = length > kHeaderBytes ? length - kHeaderBytes : 0;
    return std::to_string(length) + " bytes, " + secondsText(sound * 1000 / kBytesPerSecond) +
           " of sound";
}

// Reads four bytes as a little-endian number, starting from the highest. The cast to an unsigned
// byte keeps a char above 0x7F from being sign-extended over the rest: F8 3F 00 00 gives 16376.
std::uint32_t word32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
    }
    return value;
}

// The length of the recording at path when it is finished, its header's sizes those of the
// file; nothing for a file that is missing or still carries other sizes (the provisional ones
// of a recording that never ended normally).
std::optional<std::uint64_t> finishedLength(const char* path) {
    char header[kHeaderBytes];
    const std::optional<FileStart> read = readFileStart(path, header, sizeof header);
    if (!read || read->count < kHeaderBytes) {
        return std::nullopt;
    }
    // The RIFF size leaves out the first 8 bytes and the data size the whole header: a finished
    // file of 16048 bytes carries 16040 and 16000.
    const bool finished =
        std::string(header, 4) == "RIFF" && std::string(header + 8, 4) == "WAVE" &&
        std::string(header + 40, 4) == "data" && word32(header + 4) == read->size - 8 &&
        word32(header + 44) == read->size - kHeaderBytes;
    return finished ? std::optional<std::uint64_t>(read->size) : std::nullopt;
}

// What a failed recording leaves: its file when it is finished, else no file at all, since an
// unfinished one claims sizes that it does not have.
std::string settleFailedRecording() {
    if (const std::optional<std::uint64_t> length = finishedLength(kSignalFile)) {
        return std::string(kSignalFile) + " keeps what was recorded before: " + lengthText(*length);
    }
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and is removed below rather than reported as no file.
    const bool existed =
        std::filesystem::exists(std::filesystem::symlink_status(kSignalFile, error));
    if (!existed) {
        return std::string("no ") + kSignalFile + " is left";
    }
    if (!std::filesystem::remove(kSignalFile, error)) {
        return std::string(kSignalFile) +
               " is unfinished and cannot be removed: " + error.message();
    }
    return std::string(kSignalFile) + " was unfinished and is removed";
}

std::string signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "signal " + std::to_string(signal);
    }
}

// Follows the line while the test records: rings, the caller's number, the call's end.
class CallTracker {
public:
    // Keeps a reference, so the watch must outlive the tracker.
    CallTracker(LineWatch& watch, unsigned ringGapMs) : watch_(watch), ringGapMs_(ringGapMs) {
        // A number left from an earlier call is not this run's.
        char number[64] = {};
        lastResult_ = watch_.Read_Call_Nmb(number);
        lastNumber_ = number;
    }

    // The events since the last poll, as lines for the user.
    std::vector<std::string> poll(unsigned nowMs) {
        std::vector<std::string> events;
        // The ring is handled before the gap test below, so a ring in this poll restarts the gap
        // instead of ending the call.
        if (watch_.CheckCallStatus() == 1) {
            events.emplace_back(inCall_ ? "ring" : "ring: a call comes in");
            inCall_ = true;
            lastRingMs_ = nowMs;
        }
        char number[64] = {};
        const int result = watch_.Read_Call_Nmb(number);
        // Reports changes only: a result that stays 1 with the same digits, or stays -2, gives one
        // line however often it is polled.
        if (result == 1 && number[0] != '\0' && (lastResult_ != 1 || lastNumber_ != number)) {
            events.push_back(std::string("caller number ") + number);
        } else if (result == -2 && lastResult_ != -2) {
            events.emplace_back("caller identification failed");
        }
        lastResult_ = result;
        lastNumber_ = number;
        // With a gap of 8000 and the last ring at 3000, the poll at 11000 ends the call. The
        // subtraction is unsigned, so nowMs must never go back between polls.
        if (inCall_ && nowMs - lastRingMs_ >= ringGapMs_) {
            events.push_back("hang-up: no ring for " + secondsText(ringGapMs_));
            inCall_ = false;
            callsOver_ += 1;
        }
        return events;
    }

    bool aCallCameAndWent() const { return callsOver_ > 0; }

private:
    LineWatch& watch_;
    unsigned ringGapMs_;
    bool inCall_ = false;
    // Has a meaning only while inCall_ is true.
    unsigned lastRingMs_ = 0;
    int callsOver_ = 0;
    int lastResult_ = 0;
    std::string lastNumber_;
};

}  // namespace

// The defaults, the device range and the exit codes are written out in this text, so a change to
// HeadlessOptions, kLastDevice or HeadlessExit needs one here too.
std::string headlessUsage(const std::string& program) {
    std::ostringstream text;
    text << "usage: " << program
         << " [--device N] [--seconds S] [--most S] [--ring-gap S] [--simulate-call NUMBER]\n"
         << "\n"
         << "Records the telephone line of a QX box into " << kSignalFile
         << " in the current folder,\n"
         << "for S seconds, or until a call has come and gone, and shows what happens "
            "meanwhile.\n"
         << "\n"
         << "  --device N     the box's device number, 0..3 (default: from " << kDeviceNumberFile
         << ", else 0)\n"
         << "  --seconds S    record for S seconds\n"
         << "  --most S       without --seconds: give up waiting for a call after S seconds"
            " (120)\n"
         << "  --ring-gap S   a call is over when no ring came for S seconds (8)\n"
         << "  --simulate-call NUMBER[,FORM]\n"
         << "                 run against the simulated box, which plays an incoming call from\n"
         << "                 NUMBER once the recording runs; FORM: single (default), multiple,\n"
         << "                 dtmf or failed, the caller identification's form\n"
         << "  --help         this text\n"
         << "\n"
         << "Exit status: 0 done; 2 bad arguments; 3 no box connected; 4 device number out"
            " of range;\n"
         << "5 the file cannot be written; 6 the recording did not start or failed (a full"
            " disk,\n"
         << "for one: the file is then kept only if it is finished); 130 or 143 stopped by"
            " SIGINT\n"
         << "or SIGTERM (the recording is stopped and its file finished first).\n";
    return text.str();
}

// Expects the arguments without the program's name. On an error the options may be partly filled,
// so the error must be looked at first. A repeated option takes its last value, and --help does
// not stop the checking of what follows it.
ParsedArguments parseHeadlessArguments(const std::vector<std::string>& arguments) {
    ParsedArguments parsed;
    HeadlessOptions& options = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        const bool takesValue = argument == "--device" || argument == "--seconds" ||
                                argument == "--most" || argument == "--ring-gap" ||
                                argument == "--simulate-call";
        if (!takesValue) {
            parsed.error = "unknown argument '" + argument + "'";
            return parsed;
        }
        if (i + 1 == arguments.size()) {
            parsed.error = argument + " needs a value";
            return parsed;
        }
        const std::string& value = arguments[++i];
        unsigned ms = 0;
        int device = 0;
        // Each branch tests the name and the value together, so a known name with a bad value
        // falls through to the last else. The branch for --simulate-call is empty because its
        // parser has already stored the result.
        if (argument == "--device" && parseDevice(value, device)) {
            options.device = device;
        } else if (argument == "--seconds" && parseSeconds(value, ms)) {
            options.recordMs = ms;
        } else if (argument == "--most" && parseSeconds(value, ms)) {
            options.mostMs = ms;
        } else if (argument == "--ring-gap" && parseSeconds(value, ms)) {
            options.ringGapMs = ms;
        } else if (argument == "--simulate-call" && parseSimulatedCall(value, options)) {
        } else {
            parsed.error = "bad value '" + value + "' for " + argument;
            return parsed;
        }
    }
    return parsed;
}

int runHeadless(const HeadlessOptions& options, const HeadlessDeviceFactory& makeDevice,
                std::ostream& out, std::ostream& err) {
    auto fail = [&err](int code, const std::string& reason) {
        err << "brennic-run: " << reason << std::endl;
        return code;
    };
    // Calling an empty std::function throws, so an unset one counts as no signal.
    auto interruption = [&options] { return options.interruption ? options.interruption() : 0; };

    DeviceNumber number;
    std::string from = "--device";
    if (options.device) {
        number = {*options.device, isServedDevice(*options.device),
                  std::to_string(*options.device)};
    } else {
        number = readDeviceNumber(options.deviceNumberFile);
        from = options.deviceNumberFile;
    }
    if (!number.inRange) {
        return fail(kExitDeviceOutOfRange,
                    "device number " + number.text + " (from " + from + ") is outside 0..3");
    }
    std::string why;
    // Done before the device is made, so a file that cannot be written ends the run without
    // opening a box.
    if (!canWriteFile(kSignalFile, why)) {
        return fail(kExitFileNotWritable, std::string("cannot write ") + kSignalFile + ": " + why);
    }

    // Both pointers are used unchecked, so the factory must fill both. Of the returns below, only
    // the one for a refused opening skips ExistUSB_IO.
    OpenedDevice opened = makeDevice(number.value);
    Device& device = *opened.device;
    LineWatch& watch = *opened.watch;
    const std::string name = "device " + std::to_string(number.value);
    switch (openDevice(device)) {
        case Opening::Refused:
            return fail(kExitNoBox, "the library refused to open " + name);
        case Opening::NoBox:
            watch.ExistUSB_IO();
            return fail(kExitNoBox, "no QX box is connected as " + name);
        case Opening::Connected:
            break;
    }
    if (const int signal = interruption(); signal != 0) {
        watch.ExistUSB_IO();
        return fail(kExitInterrupted + signal,
                    "interrupted by " + signalName(signal) + " before the recording started");
    }

    // Made before the test starts, so that the number it takes as already known is the one from
    // before this recording.
    CallTracker calls(watch, options.ringGapMs);
    if (const int started = startTest(device); started < 0) {
        watch.ExistUSB_IO();
        return fail(kExitRecordingFailed, "the recording did not start (StartReadSound: " +
                                              std::to_string(started) + ")");
    }
    if (opened.recordingStarted) {
        opened.recordingStarted();
    }
    out << name << ": recording the line into " << kSignalFile << " "
        << (options.recordMs
                ? "for " + secondsText(*options.recordMs)
                : "until a call has come and gone (at most " + secondsText(options.mostMs) + ")")
        << std::endl;

    // Adds up the poll steps rather than reading a clock, so time spent in the calls between the
    // sleeps is not counted.
    unsigned elapsedMs = 0;
    int recordError = 0;
    // With a fixed time, calls are shown but do not end the loop. The time is rounded up to whole
    // polls: 250 ms takes three, ending at 300.
    while (options.recordMs ? elapsedMs < *options.recordMs
                            : !calls.aCallCameAndWent() && elapsedMs < options.mostMs) {
        if (interruption() != 0) {
            break;
        }
        watch.TelSleep(kPollMs);
        elapsedMs += kPollMs;
        for (const std::string& event : calls.poll(elapsedMs)) {
            out << "  " << secondsText(elapsedMs) << "  " << event << std::endl;
        }
        if (elapsedMs % kProgressEveryMs == 0) {
            out << "  " << secondsText(elapsedMs) << "  " << watch.ReadRecLength()
                << " bytes recorded" << std::endl;
        }
        // Looked at after the events are printed, so those of the failing poll are still shown.
        recordError = watch.ReadRecError();
        if (recordError != 0) {
            break;
        }
    }
    // Asked again, since a signal may have come after the loop's last look at it.
    const int signal = interruption();
    if (signal == 0 && recordError == 0 && !options.recordMs && !calls.aCallCameAndWent()) {
        out << "no call came and went within " << secondsText(options.mostMs) << std::endl;
    }

    const int length = stopTest(device);
    // Stopping can bring up an error of its own; one already found in the loop is kept.
    if (recordError == 0) {
        recordError = watch.ReadRecError();
    }
    watch.ExistUSB_IO();
    // Either sign is enough, and a failure outranks a signal: an interrupted run whose recording
    // failed returns 6, not 130.
    if (length < 0 || recordError != 0) {
        // The library's reason: the system's for a file, -1 for the box's stream.
        const std::string reason = recordError > 0   ? fileErrorText(recordError)
                                   : recordError < 0 ? "the box's sound stream was lost"
                                                     : std::string();
        return fail(kExitRecordingFailed, "the recording failed" +
                                              (reason.empty() ? "" : ": " + reason) +
                                              " (StopReadSound: " + std::to_string(length) + "); " +
                                              settleFailedRecording());
    }
    // Printed before the signal is dealt with, so an interrupted run reports its file as well. The
    // length cannot be negative here, which the cast relies on.
    out << kSignalFile << ": " << lengthText(static_cast<unsigned>(length)) << std::endl;
    if (signal != 0) {
        return fail(kExitInterrupted + signal,
                    "interrupted by " + signalName(signal) + ": the recording is stopped");
    }
    return kExitDone;
}

}  // namespace brennic
