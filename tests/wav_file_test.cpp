// The WAV files the recorder writes: their layout byte for byte, their names, and an
// independent reader's view of them.
#include <cstdio>
#include <string>

#include "SoundFixture.h"
#include "Velk/platform/File.h"
#include "Velk/sound/SoundControl.h"

#if !defined(_WIN32)
#include <sys/stat.h>

#include <cerrno>
#endif

namespace velk::test {
namespace {

// The header of a recording of soundBytes, as a reader of WAV files sees it.
Bytes expectedHeader(std::uint32_t riff, std::uint32_t data) {
    Bytes h = {'R',  'I',  'F', 'F', 0,   0,   0,  0, 'W', 'A',
               'V',  'E',  'f', 'm', 't', ' ', 20, 0, 0,   0,  // format chunk of 20 bytes
               6,    0,    1,   0,                             // A-law, mono
               0x40, 0x1F, 0,   0,                             // 8000 samples a second
               0x40, 0x1F, 0,   0,                             // 8000 bytes a second
               1,    0,    8,   0,                             // block alignment 1, 8 bits
               0,    0,    0,   0,                             // no extension, two reserved bytes
               'd',  'a',  't', 'a', 0,   0,   0,  0};
    for (int i = 0; i < 4; ++i) {
        h[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
        h[44 + i] = static_cast<std::uint8_t>(data >> (8 * i));
    }
    return h;
}

TEST(WavHeader, IsTheFixedLayoutWithFinalOrProvisionalSizes) {
    const sound::WavHeader provisional = sound::makeProvisionalHeader();
    EXPECT_EQ(Bytes(provisional.begin(), provisional.end()), expectedHeader(16376, 2016));
    for (const std::uint32_t sound : {0u, 500u, 1500u, 4000000u}) {
        const sound::WavHeader h = sound::makeWavHeader(sound);
        EXPECT_EQ(Bytes(h.begin(), h.end()), expectedHeader(sound + 40, sound)) << sound;
    }
}

TEST(PlayStart, BelowFourMillionBytesTheProductIsDividedAboveTheLength) {
    struct Case {
        std::uint64_t length;
        std::int32_t permille;
        std::uint64_t start;
    };
    for (const Case c : {Case{100000, 500, 50000}, Case{3999999, 500, 1999999},
                         Case{4000000, 500, 2000000}, Case{4000999, 500, 2000000},
                         Case{4000999, 1000, 4000000}, Case{100000, 0, 0}, Case{100000, -5, 0}}) {
        EXPECT_EQ(sound::playStartOffset(c.length, c.permille), c.start)
            << c.length << " at " << c.permille;
    }
}

class WavFileTest : public SoundTest {};

// A recording that a playback holds off from its first read: stopped, it has no sound at all.
TEST_F(WavFileTest, ARecordingStoppedBeforeItsFirstPairIsTheBareHeader) {
    ASSERT_EQ(handle.StartPlaySound(makeWav("long.wav", patternSound(100000)).c_str(), 0, 1, 0, 0),
              1);
    ASSERT_EQ(handle.StartReadSound(path("empty.wav").c_str(), 1), 1);
    ASSERT_TRUE(
        eventually([&] { return s().recordReading.load() == 0 && s().sound.recordOn.load(); }));
    EXPECT_EQ(handle.StopReadSound(), 48);
    EXPECT_EQ(readFile(path("empty.wav")), expectedHeader(40, 0));
}

TEST_F(WavFileTest, KBlocksMakeAFileOf48Plus500KBytesOfTheLinesSound) {
    ASSERT_EQ(handle.StartReadSound(path("k.wav").c_str(), 1), 1);
    recordAtLeast(3 * 500);
    const int length = handle.StopReadSound();
    ASSERT_GE(length, 48 + 3 * 500);
    ASSERT_EQ((length - 48) % 500, 0);
    const std::uint32_t sound = static_cast<std::uint32_t>(length - 48);

    const Bytes file = readFile(path("k.wav"));
    ASSERT_EQ(file.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 48), expectedHeader(sound + 40, sound));
    // The silent line, packet headers left out.
    EXPECT_TRUE(
        std::all_of(file.begin() + 48, file.end(), [](std::uint8_t b) { return b == 0xD5; }));
    EXPECT_EQ(handle.ReadRecLength(), static_cast<unsigned>(length));
}

TEST_F(WavFileTest, StarAndHashAreLeftOutOfTheName) {
    ASSERT_EQ(handle.StartReadSound(path("ca*ll#sig**nal.wav").c_str(), 1), 1);
    EXPECT_EQ(handle.StopReadSound() >= 48, true);
    EXPECT_EQ(handle.CheckWavFileExist(path("callsignal.wav").c_str()), 1);
    EXPECT_EQ(handle.CheckWavFileExist(path("ca*ll#sig**nal.wav").c_str()), 0);
}

TEST_F(WavFileTest, NamesTooLongAreRefusedWholeAndNothingIsSent) {
    const std::size_t before = bus().commands(box).size();
    const std::string folder = path("");
    // 263 characters once '*' and '#' are out is the most a recording name holds.
    const std::string fits = folder + std::string(263 - folder.size(), 'a');
    const std::string over = folder + std::string(264 - folder.size(), 'b');
    EXPECT_EQ(handle.StartReadSound((over + "**##").c_str(), 1), -4);
    EXPECT_EQ(handle.StartReadSound(nullptr, 1), -4);
    handle.SetTelStatus(TS_OFFHOOK);
    EXPECT_EQ(handle.StartReadSoundCStrF(std::string(1024, 'c').c_str()), -4);
    EXPECT_EQ(handle.StartPlaySound(std::string(1024, 'd').c_str(), 0, 1, 0, 0), -4);
    EXPECT_EQ(handle.StartPlaySoundCStr(std::string(1024, 'e').c_str(), 0, 1, 0, 0), -4);
    EXPECT_EQ(bus().commands(box).size(), before);

    // Taken whole (whether the system then creates so long a path is its own matter).
    ASSERT_EQ(handle.StartReadSound((fits + "*#").c_str(), 1), 1);
    EXPECT_EQ(std::string(s().recorder.fileName), fits);
    (void)handle.StopReadSound();
}

TEST_F(WavFileTest, CheckWavFileExistSeesAnyRegularFileWithoutOpeningIt) {
    writeFile(path("zero.wav"), {});
    EXPECT_EQ(handle.CheckWavFileExist(path("zero.wav").c_str()), 1);
    EXPECT_EQ(handle.CheckWavFileExist(path("").c_str()), 0);  // the folder itself
    EXPECT_EQ(handle.CheckWavFileExist(path("missing.wav").c_str()), 0);
    EXPECT_EQ(handle.CheckWavFileExist(path("missing/x.wav").c_str()), 0);
    EXPECT_EQ(handle.CheckWavFileExist(nullptr), 0);
    EXPECT_EQ(CHusb_IO(7).CheckWavFileExist(path("zero.wav").c_str()), 1);
}

#if !defined(_WIN32)
// A name that is no regular file is a file that cannot be opened: a pipe nobody writes or
// reads, a device, a folder. Each job ends at once as for a missing file, the name is left as
// it was, and the device goes on answering.
TEST_F(WavFileTest, ANameThatIsNoRegularFileCannotBeOpened) {
    const std::string fifo = path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string name;
        int recordError;
    } cases[] = {
        {fifo, platform::File::notRegularError},
        {"/dev/null", platform::File::notRegularError},
        {path(""), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handle.CheckWavFileExist(c.name.c_str()), 0);

        ASSERT_EQ(handle.StartPlaySound(c.name.c_str(), 0, 1, 0, 0), 1);
        ASSERT_TRUE(eventually([&] { return s().player.playFinished.load() == 1; }));
        EXPECT_EQ(handle.GetWriteSoundRate(), -1);
        EXPECT_EQ(handle.StopPlaySound(), 1);

        ASSERT_EQ(handle.StartReadSound(c.name.c_str(), 1), 1);
        ASSERT_TRUE(
            eventually([&] { return sound::recordEndedFailed(s().sound.recordFinished.load()); }));
        EXPECT_EQ(handle.ReadRecError(), c.recordError);
        EXPECT_EQ(handle.StopReadSound(), -3);
        EXPECT_EQ(handle.ReadRecLength(), 4294967293u);

        EXPECT_EQ(handle.SetAmp(1), 1);
    }
    struct stat info {};
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(path("")));
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
            output += chunk;
        }
        pclose(pipe);
    }
    return output;
}

// sox knows nothing of this library: it reads the format from the header and the sound from
// offset 48.
TEST_F(WavFileTest, SoxReadsARecordingAs8000HzALawMono) {
    ASSERT_EQ(handle.StartReadSound(path("sox.wav").c_str(), 1), 1);
    recordAtLeast(2 * 500);
    const int length = handle.StopReadSound();
    ASSERT_GT(length, 48);

    const std::string info = run("sox --i '" + path("sox.wav") + "' 2>&1");
    EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 8000"), std::string::npos) << info;
    EXPECT_NE(info.find("A-law"), std::string::npos) << info;
    EXPECT_NE(info.find(std::to_string(length - 48) + " samples"), std::string::npos) << info;

    const std::string raw = path("sox.al");
    run("sox '" + path("sox.wav") + "' -t al '" + raw + "' 2>&1");
    const Bytes file = readFile(path("sox.wav"));
    EXPECT_EQ(readFile(raw), Bytes(file.begin() + 48, file.end()));
}
#endif

}  // namespace
}  // namespace velk::test
