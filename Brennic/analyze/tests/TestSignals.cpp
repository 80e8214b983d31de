/*
 * Makes line signals for tests with spandsp, sox and minimodem, and writes them as WAV files. The
 * generators return sample vectors, which += joins into longer signals; writeBetweenSilences()
 * then frames a signal and saves it. The sox and minimodem paths go through run() and leave their
 * files in a ScratchDir, so a path is good only while that object lives. A failed tool raises an
 * exception instead of giving an empty signal.
 */
#include "TestSignals.h"

extern "C" {
#include <spandsp.h>
}
#include <sndfile.h>
#include <unistd.h>

#include <sys/wait.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace brennic::analyze::test {

namespace {

// Reads the whole file into memory. It must have one channel: the buffer and the read count are
// sized in frames, while sf_read_short counts single samples.
Samples readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot read " + path);
    }
    Samples samples(static_cast<size_t>(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// Collects the signal until the transmitter delivers nothing more. The message must have been put
// in before, and the caller still has to free tx.
Samples drain(adsi_tx_state_t* tx) {
    Samples out;
    std::int16_t block[160];
    int n;
    while ((n = adsi_tx(tx, block, 160)) > 0) {
        out.insert(out.end(), block, block + n);
    }
    return out;
}

// Low byte first, as WAV requires: 8000 (0x1F40) goes out as 40 1F 00 00.
void put32(std::ofstream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}
void put16(std::ofstream& out, std::uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
}

}  // namespace

ScratchDir::ScratchDir() {
    // The process number separates test programs running side by side, the counter separates
    // objects within one program. It is atomic so that threads cannot draw the same number.
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("brennic-analyze-test-" + std::to_string(getpid()) + "-" +
            std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The form with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::filesystem::remove_all(dir_, ec);
}

CommandResult run(const std::string& command) {
    CommandResult result;
    // The redirection is added to the end of the command, so error text lands in the output and
    // can be quoted in a failure message.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buf[512];
    size_t n;
    // Reads to the end before pclose(), so the command can neither block on a full pipe nor lose
    // its reader halfway.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        result.output.append(buf, n);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The two must be different vectors, since insert() may not take its range from the vector it
// changes.
Samples& operator+=(Samples& a, const Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The arguments go to the shell unquoted, so that it splits them into words. Every call overwrites
// sox.wav, which does no harm because the samples are in memory before the return.
Samples sox(const std::string& synthArgs, const ScratchDir& scratch) {
    const std::string out = scratch.file("sox.wav");
    const CommandResult r =
        run("sox -n -r 8000 -b 16 -c 1 -e signed-integer '" + out + "' " + synthArgs);
    if (r.exitCode != 0) {
        throw std::runtime_error("sox failed: " + r.output);
    }
    return readWav(out);
}

// The input is sox's endless null source, so trim alone sets the length: 0.5 becomes "trim 0
// 0.500000".
Samples silence(double seconds, const ScratchDir& scratch) {
    return sox("trim 0 " + std::to_string(seconds), scratch);
}

Samples spandspFsk(int standard, int messageType, const std::vector<Field>& fields) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    std::uint8_t msg[256];
    // Length -1 starts the message with its type, and each returned length is passed on so that
    // the next field is added behind the last. Message and fields together must fit into the 256
    // bytes.
    int len = adsi_add_field(tx, msg, -1, static_cast<std::uint8_t>(messageType), nullptr, 0);
    for (const Field& f : fields) {
        len = adsi_add_field(tx, msg, len, static_cast<std::uint8_t>(f.type),
                             reinterpret_cast<const std::uint8_t*>(f.text.data()),
                             static_cast<int>(f.text.size()));
    }
    adsi_tx_put_message(tx, msg, len);
    Samples out = drain(tx);
    adsi_tx_free(tx);
    return out;
}

// This form has no type or fields: the digits themselves, with any start and end codes the caller
// wants, are the message.
Samples spandspDtmfCallerId(const std::string& digits) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_CLIP_DTMF);
    adsi_tx_put_message(tx, reinterpret_cast<const std::uint8_t*>(digits.data()),
                        static_cast<int>(digits.size()));
    Samples out = drain(tx);
    adsi_tx_free(tx);
    return out;
}

Samples spandspKeys(const std::string& keys) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_put(tx, keys.c_str(), static_cast<int>(keys.size()));
    Samples out;
    std::int16_t block[160];
    int n;
    // dtmf_tx fills up to 160 samples a time and returns 0 when the keys are sent.
    while ((n = dtmf_tx(tx, block, 160)) > 0) {
        out.insert(out.end(), block, block + n);
    }
    dtmf_tx_free(tx);
    return out;
}

// Lays out type, length, body and a checksum that brings the sum of all bytes to a multiple of
// 256. Type 4 with body "12" sums to 4 + 2 + 49 + 50 = 105, so the checksum is 151. The body may
// have at most 255 bytes, as its length has one byte.
std::vector<std::uint8_t> withChecksum(int messageType, const std::string& body) {
    std::vector<std::uint8_t> msg(body.size() + 2);
    msg[0] = static_cast<std::uint8_t>(messageType);
    msg[1] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), msg.begin() + 2);
    unsigned sum = 0;
    for (std::uint8_t b : msg) {
        sum += b;
    }
    msg.push_back(static_cast<std::uint8_t>(-sum & 0xFF));
    return msg;
}

// Joins three parts in the order a receiver needs them: alternating bits, a steady 1200 Hz tone,
// then the message. The bytes are sent as given, so a checksum must already be in them.
Samples minimodemBell202(const std::vector<std::uint8_t>& message, const ScratchDir& scratch) {
    auto transmit = [&](const std::vector<std::uint8_t>& bytes, const std::string& name) {
        const std::string in = scratch.file(name + ".bin");
        const std::string out = scratch.file(name + ".wav");
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const CommandResult r =
            run("minimodem --tx 1200 -8 -R 8000 -f '" + out + "' < '" + in + "'");
        if (r.exitCode != 0) {
            throw std::runtime_error("minimodem failed: " + r.output);
        }
        return readWav(out);
    };
    // With start and stop bit, 0x55 goes out as 0101010101, so 30 bytes make 300 strictly
    // alternating bits, 0.25 s at 1200 baud.
    Samples out = transmit(std::vector<std::uint8_t>(30, 0x55), "seizure");
    out += sox("synth 0.15 sine 1200 vol 0.9", scratch);
    out += transmit(message, "message");
    return out;
}

void writeLibraryWav(const std::string& path, const Samples& samples) {
    std::ofstream out(path, std::ios::binary);
    const auto size = static_cast<std::uint32_t>(samples.size());
    out.write("RIFF", 4);
    // Counts everything after this field: 4 + 28 + 8 bytes of headers and one byte per sample.
    // 8000 samples give 8040 in a file of 8048 bytes.
    put32(out, size + 40);
    out.write("WAVEfmt ", 8);
    put32(out, 20);    // format chunk body: the usual 18 bytes and two reserved ones
    put16(out, 6);     // A-law
    put16(out, 1);     // channels
    put32(out, 8000);  // samples per second
    put32(out, 8000);  // bytes per second
    put16(out, 1);     // block alignment
    put16(out, 8);     // bits per sample
    put16(out, 0);     // size of the format extension
    put16(out, 0);     // reserved
    out.write("data", 4);
    put32(out, size);
    for (std::int16_t s : samples) {
        out.put(static_cast<char>(linear_to_alaw(s)));
    }
}

void writePcmWav(const std::string& path, const Samples& samples, int sampleRate) {
    // For writing, libsndfile takes rate, channels and format from here, so they must be set
    // before sf_open.
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// Half a second of silence on each side moves every event by 0.5 s, which expected times must
// include. The name is fixed, so a second call with the same scratch directory replaces the first
// file.
std::string writeBetweenSilences(const ScratchDir& scratch, const Samples& signal, FileKind kind) {
    Samples framed = silence(0.5, scratch);
    framed += signal;
    framed += silence(0.5, scratch);
    const std::string path = scratch.file("signal.wav");
    if (kind == FileKind::library) {
        writeLibraryWav(path, framed);
    } else {
        writePcmWav(path, framed);
    }
    return path;
}

}  // namespace brennic::analyze::test
