// Every caller-identification form decodes to the number sent, from signals made by
// independent generators, in the library's A-law file and in ordinary WAV files.

#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <algorithm>
#include <functional>

#include <ostream>

#include "Brennic/analyze/Analyze.h"
#include "TestSignals.h"

namespace brennic::analyze::test {
namespace {

// Sends known caller identifications through the analysis and checks every decoded field against
// what was sent. Each row makes a signal, which is placed between silences in a file of the row's
// kind and analysed; the report must hold one call with one message. Bell 202 files are also given
// to minimodem, so an error shared by generator and analysis would not pass unseen. A separate
// test damages a checksum and expects the message to be reported without its number.
const std::string kNumber = "5551234567";
const std::string kDate = "01021530";

// Lets a number be found in printed output whatever separators it is shown with: "555-123-4567"
// becomes "5551234567". Digits from other fields run together with it, so callers search the
// result instead of comparing it whole.
std::string digitsOnly(const std::string& text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c >= '0' && c <= '9'; });
    return out;
}

// Multiple data message parameters: date and time, number, name.
std::string mdmfBody(const std::string& number, const std::string& name) {
    // Each parameter is a type byte, a length byte and its text. The length 8 is written out here
    // and must match the length of kDate.
    std::string body = {'\x01', '\x08'};
    body += kDate;
    // The length has to fit in one byte. "8005550199" and "SMITH ANNA" both give 10, so that body
    // is 10 + 12 + 12 = 34 bytes.
    body += {'\x02', static_cast<char>(number.size())};
    body += number;
    body += {'\x07', static_cast<char>(name.size())};
    return body + name;
}

// One row: how to make the signal, which kind of file to store it in, and what the report should
// say about it.
struct Form {
    const char* name;
    std::function<Samples(const ScratchDir&)> signal;
    FileKind file;
    const char* modulation;
    const char* form;
    std::string number;
    std::string callerName;  // "" where the form carries none
    bool bell202;            // minimodem decodes it as well
};

// The rows copy kNumber while the program's static objects are being set up, so this table must
// stay below that constant in the file. The single data message has no separate parameters: date
// and number follow each other as one body. The DTMF rows differ only in the characters that frame
// the number, and in the last one nothing precedes it.
const Form kForms[] = {
    {"Bell202SingleSpandsp",
     [](const ScratchDir&) {
         return spandspFsk(ADSI_STANDARD_CLASS, 0x04, {{0, kDate}, {0, kNumber}});
     },
     FileKind::library, "Bell 202", "single data message", kNumber, "", true},
    {"Bell202MultipleSpandsp",
     [](const ScratchDir&) {
         return spandspFsk(ADSI_STANDARD_CLASS, 0x80, {{1, kDate}, {2, kNumber}, {7, "JOHN DOE"}});
     },
     FileKind::pcm, "Bell 202", "multiple data message", kNumber, "JOHN DOE", true},
    {"Bell202SingleMinimodem",
     [](const ScratchDir& s) { return minimodemBell202(withChecksum(0x04, kDate + kNumber), s); },
     FileKind::library, "Bell 202", "single data message", kNumber, "", true},
    {"Bell202MultipleMinimodem",
     [](const ScratchDir& s) {
         return minimodemBell202(withChecksum(0x80, mdmfBody("8005550199", "SMITH ANNA")), s);
     },
     FileKind::pcm, "Bell 202", "multiple data message", "8005550199", "SMITH ANNA", true},
    {"V23SingleSpandsp",
     [](const ScratchDir&) {
         return spandspFsk(ADSI_STANDARD_CLIP, 0x04, {{0, kDate}, {0, kNumber}});
     },
     FileKind::library, "V.23", "single data message", kNumber, "", false},
    {"V23MultipleSpandsp",
     [](const ScratchDir&) {
         return spandspFsk(ADSI_STANDARD_CLIP, 0x80, {{1, kDate}, {2, "0123456789"}});
     },
     FileKind::pcm, "V.23", "multiple data message", "0123456789", "", false},
    {"DtmfAToC", [](const ScratchDir&) { return spandspDtmfCallerId("A" + kNumber + "C"); },
     FileKind::library, "DTMF", "DTMF", kNumber, "", false},
    {"DtmfAToHash", [](const ScratchDir&) { return spandspDtmfCallerId("A" + kNumber + "#"); },
     FileKind::library, "DTMF", "DTMF", kNumber, "", false},
    {"DtmfDToC", [](const ScratchDir&) { return spandspDtmfCallerId("D" + kNumber + "C"); },
     FileKind::pcm, "DTMF", "DTMF", kNumber, "", false},
    {"DtmfNumberHash", [](const ScratchDir&) { return spandspDtmfCallerId(kNumber + "#"); },
     FileKind::library, "DTMF", "DTMF", kNumber, "", false},
};

// The one caller identification of a report that should hold one call with one message.
const CallerId* soleCallerId(const Report& report) {
    // Null stands for any other shape, none as well as several, so callers must check before
    // dereferencing. The returned pointer looks into the report and is valid only as long as that
    // report is.
    if (report.calls.size() != 1 || report.calls[0].callerIds.size() != 1) {
        return nullptr;
    }
    return &report.calls[0].callerIds[0];
}

// Test names and failure messages show the row's name.
void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

class CallerIdForms : public testing::TestWithParam<Form> {};

TEST_P(CallerIdForms, DecodeToTheNumberSent) {
    const Form& form = GetParam();
    ScratchDir scratch;
    // The scratch folder serves both the generator's working files and the finished recording, and
    // must live until minimodem has read the file at the end of the test.
    const std::string path = writeBetweenSilences(scratch, form.signal(scratch), form.file);

    const Outcome outcome = analyzeRecording(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const Report& report = outcome.report;
    ASSERT_NE(soleCallerId(report), nullptr) << textReport(report);
    const CallerId& id = *soleCallerId(report);
    EXPECT_EQ(id.number, form.number);
    EXPECT_EQ(id.name, form.callerName);
    EXPECT_EQ(id.modulation, form.modulation);
    EXPECT_EQ(id.form, form.form);
    // A DTMF message carries no checksum, so "none" is the right answer there and "good" would be
    // wrong.
    EXPECT_EQ(id.checksum, id.modulation == std::string("DTMF") ? CallerId::Checksum::none
                                                                : CallerId::Checksum::good);
    // The DTMF strings hold just the number and its framing characters, so there is no date to
    // compare.
    if (id.modulation != std::string("DTMF")) {
        EXPECT_EQ(id.dateTime, kDate);
    }
    // The transmission starts after the half second of silence, to within one sound packet.
    EXPECT_NEAR(id.start, 0.5, 0.0625);
    EXPECT_TRUE(report.keyTones.empty()) << "digits of the message taken for key tones";
    // Searching for key and value together makes sure the digits stand in the number field and not
    // merely somewhere in the JSON.
    EXPECT_NE(jsonReport(report).find("\"number\":\"" + form.number + "\""), std::string::npos);

    if (form.bell202) {
        // A second, independent decoder agrees that the file carries the number.
        const CommandResult second = run("minimodem --rx callerid -R 8000 -q -f '" + path + "'");
        EXPECT_EQ(second.exitCode, 0) << second.output;
        // minimodem's exit code alone would not show that it read the right number.
        EXPECT_NE(digitsOnly(second.output).find(form.number), std::string::npos) << second.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CallerIdForms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form>& p) {
                             return std::string(p.param.name);
                         });

TEST(CallerIdChecksum, ACorruptedChecksumIsReportedAndGivesNoNumber) {
    ScratchDir scratch;
    std::vector<std::uint8_t> message = withChecksum(0x04, kDate + kNumber);
    // Flipping the lowest bit moves the sum by one, so it can no longer be 0 (mod 256). Here type
    // 4, length 18 and the text add up to 941, or 173 (mod 256); the checksum 83 becomes 82 and
    // the total 255. The number itself still goes out undamaged, so the analysis has to withhold
    // digits it could have read.
    message.back() ^= 0x01;
    const std::string path =
        writeBetweenSilences(scratch, minimodemBell202(message, scratch), FileKind::library);

    const Outcome outcome = analyzeRecording(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const Report& report = outcome.report;
    // A damaged message still counts as a caller identification of its call; it must not vanish
    // from the report.
    ASSERT_NE(soleCallerId(report), nullptr) << textReport(report);
    const CallerId& id = *soleCallerId(report);
    EXPECT_EQ(id.checksum, CallerId::Checksum::bad);
    EXPECT_EQ(id.number, "");
    const std::string text = textReport(report);
    EXPECT_NE(text.find("checksum BAD"), std::string::npos) << text;
    // The digits may not appear anywhere in the text, not even as raw content beside the warning.
    EXPECT_EQ(text.find(kNumber), std::string::npos) << text;
    const std::string json = jsonReport(report);
    EXPECT_NE(json.find("\"checksum\":\"bad\""), std::string::npos) << json;
    // The key is left out altogether, so a reader of the JSON cannot mistake an empty value for a
    // number.
    EXPECT_EQ(json.find("\"number\""), std::string::npos) << json;
}

}  // namespace
}  // namespace brennic::analyze::test
