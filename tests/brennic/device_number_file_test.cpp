#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Brennic/core/DeviceNumberFile.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace brennic {
namespace {

struct Case {
    const char* name;
    const char* content;  // nullptr: no file at all
    std::size_t length;
    int number;
    bool inRange;
};

// Lengths are given, so that a case can hold a zero byte or end exactly at an offset.
#define CONTENT(text) text, sizeof(text) - 1

const Case kCases[] = {
    {"header, separator and 2", CONTENT("QXDriceNmb=2"), 2, true},
    {"any separator", CONTENT("QXDriceNmb\n3\r\n"), 3, true},
    {"header in other letter case", CONTENT("qxdricenmb=2"), 0, true},
    {"no file", nullptr, 0, 0, true},
    {"header word alone (10 bytes)", CONTENT("QXDriceNmb"), 0, true},
    {"header and separator (11 bytes)", CONTENT("QXDriceNmb="), 0, true},
    {"sign and leading spaces, as atoi", CONTENT("QXDriceNmb= \t +1x"), 1, true},
    {"digits up to the first other character", CONTENT("QXDriceNmb=2.9"), 2, true},
    {"nothing numeric", CONTENT("QXDriceNmb=two"), 0, true},
    {"a zero byte ends the number",
     CONTENT("QXDriceNmb=1\0"
             "2"),
     1, true},
    // Bytes 11..30 are read: 19 zeros and a 2. The 5 at byte 31 is never read; read, it
    // would make 25.
    {"only the first 31 bytes",
     CONTENT("QXDriceNmb=00000000000000000002"
             "5"),
     2, true},
    {"above the served numbers", CONTENT("QXDriceNmb=4"), 4, false},
    {"negative", CONTENT("QXDriceNmb=-1"), -1, false},
    // Numbers beyond int are refused, not wrapped into it (atoi's 4294967298 is 2).
    {"the largest int", CONTENT("QXDriceNmb=2147483647"), INT_MAX, false},
    {"the smallest int", CONTENT("QXDriceNmb=-2147483648"), INT_MIN, false},
    {"one above int", CONTENT("QXDriceNmb=2147483648"), INT_MAX, false},
    {"one below int", CONTENT("QXDriceNmb=-2147483649"), INT_MIN, false},
    {"2 past the unsigned limit", CONTENT("QXDriceNmb=4294967298"), INT_MAX, false},
    {"minus the unsigned limit plus one", CONTENT("QXDriceNmb=-4294967296"), INT_MIN, false},
    {"twenty nines", CONTENT("QXDriceNmb=99999999999999999999"), INT_MAX, false},
    {"sign and zeros up to the last byte read", CONTENT("QXDriceNmb=+0000000000000000003"), 3,
     true},
};

std::string safeName(const char* text) {
    std::string name;
    for (const char* p = text; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

class DeviceNumberFileTest : public ::testing::TestWithParam<Case> {
protected:
    // In the build tree, one file per case, so that cases run in parallel.
    void SetUp() override { path_ = "QXDriceNmb-" + safeName(GetParam().name) + ".ini"; }
    void TearDown() override { std::filesystem::remove(path_); }

    void write(const char* content, std::size_t length) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(content, 1, length, file), length);
        std::fclose(file);
    }

    std::string path_;
};

TEST_P(DeviceNumberFileTest, ReadsTheNumberAsTheProgramDoes) {
    const Case& c = GetParam();
    if (c.content != nullptr) {
        write(c.content, c.length);
    }
    const DeviceNumber read = readDeviceNumber(path_);
    EXPECT_EQ(read.value, c.number);
    EXPECT_EQ(read.inRange, c.inRange);
}

#if !defined(_WIN32)
// A named pipe of that name is no file of the program's: it is neither read (a writer could
// name any device) nor waited on (with no writer the open would never return).
TEST(DeviceNumberFile, ANamedPipeIsTakenForAFileThatCannotBeOpened) {
    const std::string path = "QXDriceNmb-fifo.ini";
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    {
        const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const int writer = open(path.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        // All 31 bytes that a read takes, so that a read of the pipe returns at once.
        const char number[] = "QXDriceNmb=2                   ";
        ASSERT_EQ(write(writer, number, sizeof number - 1), 31);
        EXPECT_EQ(readDeviceNumber(path).value, 0);
        close(writer);
        close(reader);
    }
    const DeviceNumber alone = readDeviceNumber(path);
    EXPECT_EQ(alone.value, 0);
    EXPECT_TRUE(alone.inRange);
    std::filesystem::remove(path);
}
#endif

INSTANTIATE_TEST_SUITE_P(Cases, DeviceNumberFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return safeName(param.param.name);
                         });

}  // namespace
}  // namespace brennic
