// Files the analysis cannot read get one clear line and a non-zero exit, from the library call
// and from the command alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <ostream>

#include "Brennic/analyze/Analyze.h"
#include "TestSignals.h"

namespace brennic::analyze::test {
namespace {

// Each row pairs a function that leaves an unusable path behind with words the error must contain.
// One parameterised test builds the file in a scratch folder and hands its path first to
// analyzeRecording and then to the command line program. The program's output is compared with the
// error the library call returned, so the two have to agree on the very same text.
struct BadFile {
    const char* name;
    // Writes the file (or not) and returns its path.
    std::string (*make)(const ScratchDir&);
    const char* reason;  // part of the one-line error
};

std::string goodLibraryFile(const ScratchDir& s) {
    const std::string path = s.file("good.wav");
    writeLibraryWav(path, Samples(8000, 0));
    return path;
}

// Shortens the one-second file, which holds a 48-byte header and 8000 A-law bytes, without
// touching what the header says about its length. Cut to 48 + 3000, it still announces 8000
// samples but holds 3000.
std::string cutTo(const ScratchDir& s, std::uintmax_t size) {
    const std::string path = goodLibraryFile(s);
    std::filesystem::resize_file(path, size);
    return path;
}

std::string textFile(const ScratchDir& s) {
    const std::string path = s.file("notes.wav");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << "this is not a recording\n";
    return path;
}

// The expected words tell neighbouring cases apart: a cut at 47 bytes, one short of the whole
// header, is "no sound", while a cut at 30 is not readable as WAV at all.
const BadFile kBadFiles[] = {
    {"Missing", [](const ScratchDir& s) { return s.file("absent.wav"); }, "no such file"},
    {"Folder", [](const ScratchDir& s) { return s.file(""); }, "not a regular file"},
    {"Empty",
     [](const ScratchDir& s) {
         // Opening the stream for writing is enough to create a file of zero bytes.
         std::ofstream(s.file("empty.wav"));
         return s.file("empty.wav");
     },
     "the file is empty"},
    {"Text", textFile, "not a readable WAV file"},
    {"NotWav",
     [](const ScratchDir& s) {
         const std::string path = s.file("sound.au");
         // sox chooses the format from the extension, so this is a sound file of another type.
         run("sox -n -r 8000 -c 1 '" + path + "' trim 0 1");
         return path;
     },
     "not a WAV file"},
    {"Sampled16kHz",
     [](const ScratchDir& s) {
         writePcmWav(s.file("wide.wav"), Samples(16000, 0), 16000);
         return s.file("wide.wav");
     },
     "sampled at 16000 Hz"},
    {"CutInTheSound", [](const ScratchDir& s) { return cutTo(s, 48 + 3000); }, "cut short"},
    {"CutInTheHeader", [](const ScratchDir& s) { return cutTo(s, 47); }, "no sound"},
    {"CutBeforeTheData", [](const ScratchDir& s) { return cutTo(s, 30); },
     "not a readable WAV file"},
    {"HeaderOnly",
     [](const ScratchDir& s) {
         writeLibraryWav(s.file("nothing.wav"), {});
         return s.file("nothing.wav");
     },
     "no sound"},
};

// Test names and failure messages show the row's name.
void PrintTo(const BadFile& bad, std::ostream* out) {
    *out << bad.name;
}

class BadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, GetOneClearLineAndAFailingExit) {
    const BadFile& bad = GetParam();
    ScratchDir scratch;
    const std::string path = bad.make(scratch);

    const Outcome outcome = analyzeRecording(path);
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error.find(bad.reason), std::string::npos) << outcome.error;
    // The error must not bring its own line break, because the command adds one when it prints it.
    EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << outcome.error;

    const CommandResult command = run(std::string(BRENNIC_ANALYZE_COMMAND) + " '" + path + "'");
    EXPECT_EQ(command.exitCode, 1) << command.output;
    // Standard output and standard error arrive joined, so full equality also rules out any
    // further output on either.
    EXPECT_EQ(command.output, "brennic-analyze: " + outcome.error + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, BadFiles, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace brennic::analyze::test
