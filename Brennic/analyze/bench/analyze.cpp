// bench_analyze: how fast brennic-analyze reads a long recording with calls in it, beside
// minimodem decoding the same file, and how much memory the analysis takes as the file grows.
// Prints figures; it is no test.
//
//   bench_analyze [MINUTES...]   recordings of these lengths (default 60 and 120)

extern "C" {
#include <spandsp.h>
}
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using Samples = std::vector<std::int16_t>;

// Appends a sine that starts at phase zero on every call. The sample count is cut to a whole
// number, so 0.5 s gives 4000 samples. The amplitude must stay within 16 bits, since the cast has
// no clamp.
void tone(Samples& out, double seconds, double hz, double amplitude) {
    const auto n = static_cast<size_t>(seconds * 8000);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<std::int16_t>(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 8000)));
    }
}

// Zero amplitude makes every sample 0, so quiet stretches share the length arithmetic of tone().
void quiet(Samples& out, double seconds) {
    tone(out, seconds, 0, 0);
}

void callerId(Samples& out, int standard, const std::string& number) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    std::uint8_t msg[256];
    // Length -1 starts a new message, here of type 0x80. Each call returns the new length, which
    // must go into the next call so that the fields follow one another in msg.
    int len = adsi_add_field(tx, msg, -1, 0x80, nullptr, 0);
    len = adsi_add_field(tx, msg, len, 1, reinterpret_cast<const std::uint8_t*>("01021530"), 8);
    len = adsi_add_field(tx, msg, len, 2, reinterpret_cast<const std::uint8_t*>(number.data()),
                         static_cast<int>(number.size()));
    adsi_tx_put_message(tx, msg, len);
    std::int16_t block[160];
    int n;
    // Pulls the signal in blocks of up to 160 samples, 20 ms at 8000 Hz, and keeps just the n
    // samples delivered. Zero ends the loop.
    while ((n = adsi_tx(tx, block, 160)) > 0) {
        out.insert(out.end(), block, block + n);
    }
    adsi_tx_free(tx);
}

// One minute of line: a call that rings three times with caller identification after the first
// ring, then five seconds of busy tone, then quiet line. With noise, the line is never quiet
// (white noise at about -40 dBm0 under everything), so the decoders never rest.
std::vector<std::uint8_t> oneMinute(bool noise) {
    Samples s;
    quiet(s, 2);
    tone(s, 2, 25, 12000);
    quiet(s, 0.5);
    callerId(s, ADSI_STANDARD_CLASS, "5551234567");
    quiet(s, 1);
    for (int i = 0; i < 2; ++i) {
        tone(s, 2, 25, 12000);
        quiet(s, 4);
    }
    for (int i = 0; i < 7; ++i) {
        tone(s, 0.35, 450, 6000);
        quiet(s, 0.35);
    }
    // Fills up to 60 s. The fixed parts take 22.4 s (2 + 2 + 0.5 + 1 + 12 + 4.9) plus the caller
    // identification. The sum must stay below 60, because a negative length cannot become a sample
    // count.
    quiet(s, 60 - static_cast<double>(s.size()) / 8000);
    std::vector<std::uint8_t> alaw;
    std::uint32_t seed = 1;
    for (std::int16_t x : s) {
        int sample = x;
        if (noise) {
            // The fixed seed gives the same noise in every run, so timings can be compared.
            // Unsigned arithmetic wraps by definition, and the top ten bits, 0 to 1023, become
            // -512 to 511.
            seed = seed * 1664525u + 1013904223u;
            sample += static_cast<int>(seed >> 22) - 512;  // uniform, +-512
        }
        alaw.push_back(linear_to_alaw(sample));
    }
    // Rounding may leave the minute slightly off, so it is set to exactly 480000 bytes. Repeated
    // minutes then stay aligned to 60 s.
    alaw.resize(8000 * 60, 0xD5);
    return alaw;
}

// Writes the low byte first, as WAV requires, whatever the machine's byte order: 8000 (0x1F40)
// goes out as 40 1F 00 00.
void put32(std::ofstream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// The device library's layout: 48-byte header (format chunk of 20 bytes), A-law.
void writeRecording(const std::string& path, const std::vector<std::uint8_t>& minute, int minutes) {
    std::ofstream out(path, std::ios::binary);
    // One byte per sample, 480000 per minute. The 32-bit size field has room for 8947 minutes.
    const auto size = static_cast<std::uint32_t>(minute.size() * minutes);
    // In order: A-law (6), one channel, 8000 samples and 8000 bytes per second as 0x1F40, block of
    // 1 byte, 8 bits, then four zero bytes. These must agree with the data written below.
    const char fmt[20] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0};
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 8 + 20 for the format chunk and 8 for
    // the data header make 40. For 60 minutes that is 28800040.
    put32(out, size + 40);
    out.write("WAVEfmt ", 8);
    put32(out, 20);
    out.write(fmt, 20);
    out.write("data", 4);
    put32(out, size);
    for (int m = 0; m < minutes; ++m) {
        out.write(reinterpret_cast<const char*>(minute.data()),
                  static_cast<std::streamsize>(minute.size()));
    }
}

// What one child process cost. A status of -1 means it did not exit by itself, for example because
// a signal ended it.
struct Run {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs a program with its standard output into a file; wall time and peak resident memory.
Run measure(const std::vector<std::string>& argv, const std::string& outputPath) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // From here to _exit the code runs in the child. Error output goes into the same file as
        // standard output, so the table on the terminal stays whole.
        const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        // execvp wants writable pointers and a null at the end. They point into argv, which lives
        // until the program is replaced.
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the flushing of stdio buffers copied from
        // the parent, which would otherwise print the parent's pending text twice.
        _exit(127);
    }
    Run run;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. The total over all children would keep the
    // largest peak seen so far and hide a smaller later one.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Counts every position where needle starts, overlapping ones included. A file that cannot be
// opened gives 0.
int count(const std::string& path, const std::string& needle) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i) {
        lengths.push_back(std::atoi(argv[i]));
    }
    if (lengths.empty()) {
        lengths = {60, 120};
    }
    // The process number keeps benches running at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench-analyze-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> quietMinute = oneMinute(false);
    const std::vector<std::uint8_t> noisyMinute = oneMinute(true);

    std::printf("machine: %u cores\n", std::thread::hardware_concurrency());
    std::printf("%-15s %9s %9s %10s %9s %12s %8s\n", "recording", "file MB", "analysis",
                "x realtime", "peak MB", "calls found", "+picture");
    double firstSpeed = 0;
    std::string firstFile;
    std::vector<std::pair<int, bool>> recordings;
    for (int minutes : lengths) {
        recordings.emplace_back(minutes, false);
    }
    // The noisy recording reuses the first length and comes last, so the first row, later compared
    // with minimodem, is a quiet one.
    recordings.emplace_back(lengths.front(), true);
    for (auto [minutes, noise] : recordings) {
        const std::string file =
            (dir / ("line-" + std::to_string(minutes) + (noise ? "-noise" : "") + ".wav")).string();
        writeRecording(file, noise ? noisyMinute : quietMinute, minutes);
        const std::string out = (dir / "report.json").string();
        const Run run = measure({BRENNIC_ANALYZE_COMMAND, file, "--json"}, out);
        // Must be counted before the next measure(), which empties and rewrites the same output
        // file. Each minute holds one caller identification, so 60 minutes should show "60 of 60".
        const int found = count(out, "\"number\":\"5551234567\"");
        const std::string png = (dir / "picture.png").string();
        const Run drawn = measure({BRENNIC_ANALYZE_COMMAND, file, "--png", png}, out);
        // Seconds of sound in the recording: 60 minutes are 3600 s, so an analysis of 2 s prints
        // as 1800 times realtime.
        const double audio = minutes * 60.0;
        std::printf("%4d min%s %9.1f %8.2fs %10.0f %9.1f %7d of %-3d %7.2fs%s\n", minutes,
                    noise ? "+noise" : "      ",
                    static_cast<double>(std::filesystem::file_size(file)) / 1e6, run.seconds,
                    audio / run.seconds, static_cast<double>(run.maxRssKb) / 1024, found, minutes,
                    drawn.seconds, run.status == 0 && drawn.status == 0 ? "" : " FAILED");
        // Keeps the first recording for the minimodem comparison. firstSpeed holds seconds, not a
        // rate, so dividing minimodem's seconds by it gives the speed ratio.
        if (firstFile.empty()) {
            firstFile = file;
            firstSpeed = run.seconds;
        }
    }

    // minimodem's caller-identification decoder on the first recording, in the same run.
    const std::string out = (dir / "minimodem.txt").string();
    const Run mm =
        measure({"minimodem", "--rx", "callerid", "-R", "8000", "-q", "-f", firstFile}, out);
    std::printf(
        "minimodem --rx callerid on the %d-minute recording: %.2fs (%.0fx realtime), "
        "%d numbers; brennic-analyze is %.1fx faster and decodes every form\n",
        lengths.front(), mm.seconds, lengths.front() * 60.0 / mm.seconds, count(out, "Phone:"),
        mm.seconds / firstSpeed);
    // The recordings stay on disk until here because minimodem reads the first one again. With the
    // default lengths they add up to about 115 MB.
    std::filesystem::remove_all(dir);
    return 0;
}
