#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Brennic/core/DeviceNumberFile.h"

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

INSTANTIATE_TEST_SUITE_P(Cases, DeviceNumberFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return safeName(param.param.name);
                         });

}  // namespace
}  // namespace brennic
