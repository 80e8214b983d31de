#pragma once
// Test signals from generators that share nothing with the analysis or with the simulated
// box: spandsp's transmitters, minimodem and sox. They are written as the device library's
// 48-byte-header A-law WAV or as ordinary WAV files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brennic::analyze::test {

using Samples = std::vector<std::int16_t>;

// A folder of its own for each test, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};
CommandResult run(const std::string& command);

// Appends b to a.
Samples& operator+=(Samples& a, const Samples& b);

// sox -n ... synth ARGS (or trim 0 SECONDS for silence), 8000 Hz, 16-bit.
Samples sox(const std::string& synthArgs, const ScratchDir& scratch);
Samples silence(double seconds, const ScratchDir& scratch);

// An FSK caller-identification message from spandsp's ADSI transmitter: standard is spandsp's
// ADSI_STANDARD_CLASS (Bell 202) or ADSI_STANDARD_CLIP (V.23); fields are (type, text) pairs
// after the message type (for the single data message one field of type 0 with the body).
struct Field {
    int type;
    std::string text;
};
Samples spandspFsk(int standard, int messageType, const std::vector<Field>& fields);
// A DTMF caller-identification string from spandsp's ADSI transmitter, as it is sent.
Samples spandspDtmfCallerId(const std::string& digits);
// Key tones from spandsp's DTMF transmitter.
Samples spandspKeys(const std::string& keys);

// A Bell 202 caller-identification transmission from minimodem: channel seizure, 150 ms of
// mark (from sox), then the message bytes, checksum included, exactly as given.
Samples minimodemBell202(const std::vector<std::uint8_t>& messageWithChecksum,
                         const ScratchDir& scratch);
// type, length, body and the checksum that makes the bytes add up to 0 (mod 256).
std::vector<std::uint8_t> withChecksum(int messageType, const std::string& body);

void writeLibraryWav(const std::string& path, const Samples& samples);
void writePcmWav(const std::string& path, const Samples& samples, int sampleRate = 8000);

enum class FileKind { library, pcm };
// The signal with half a second of silence before and after, written into the scratch folder
// as a file of that kind; returns its path.
std::string writeBetweenSilences(const ScratchDir& scratch, const Samples& signal, FileKind kind);

}  // namespace brennic::analyze::test
