// Whole recordings: one with no call, one with key tones only, one whose header the recorder
// never finished, and the picture.

#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>

#include "Brennic/analyze/Analyze.h"
#include "TestSignals.h"

namespace brennic::analyze::test {
namespace {

TEST(Recording, WithNoCallReportsNoCall) {
    ScratchDir scratch;
    // Quiet line with faint noise, as an idle line sounds.
    Samples signal = sox("synth 10 whitenoise vol 0.002", scratch);
    const std::string path = scratch.file("idle.wav");
    writeLibraryWav(path, signal);

    const Outcome outcome = analyzeRecording(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const std::string text = textReport(outcome.report);
    EXPECT_TRUE(outcome.report.calls.empty()) << text;
    EXPECT_TRUE(outcome.report.toneRuns.empty()) << text;
    EXPECT_TRUE(outcome.report.keyTones.empty()) << text;
    EXPECT_NE(text.find("Calls: none"), std::string::npos) << text;
    EXPECT_NE(jsonReport(outcome.report).find("\"calls\":[]"), std::string::npos);
    EXPECT_NEAR(outcome.report.file.seconds, 10.0, 1e-9);
}

// No # and no C among them: digits closed by one of those are the DTMF caller-identification
// form that has no opening letter.
TEST(Recording, KeyTonesAreListedInOrderAndAreNoCall) {
    ScratchDir scratch;
    const std::string path = writeBetweenSilences(scratch, spandspKeys("2580*9"), FileKind::pcm);

    const Outcome outcome = analyzeRecording(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    std::string keys;
    for (const KeyTone& k : outcome.report.keyTones) {
        keys += k.key;
    }
    EXPECT_EQ(keys, "2580*9");
    EXPECT_TRUE(outcome.report.calls.empty()) << textReport(outcome.report);
}

// The recorder writes 16376 and 2016 into the header when it starts and the real sizes when it
// ends normally; a recording cut off by a failed sound pipe keeps the first ones.
TEST(Recording, WithAnUnfinishedHeaderIsAnalysedToTheEndOfTheFile) {
    ScratchDir scratch;
    Samples signal = silence(1.0, scratch);
    signal += spandspDtmfCallerId("A5551234567C");
    signal += silence(0.5, scratch);
    const std::string path = scratch.file("unfinished.wav");
    writeLibraryWav(path, signal);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const char riff[4] = {'\xF8', '\x3F', 0, 0};  // 16376
        const char data[4] = {'\xE0', '\x07', 0, 0};  // 2016
        f.seekp(4);
        f.write(riff, 4);
        f.seekp(44);
        f.write(data, 4);
    }

    const Outcome outcome = analyzeRecording(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.report.file.frames, static_cast<std::int64_t>(signal.size()));
    ASSERT_EQ(outcome.report.file.notes.size(), 1u);
    ASSERT_EQ(outcome.report.calls.size(), 1u) << textReport(outcome.report);
    ASSERT_EQ(outcome.report.calls[0].callerIds.size(), 1u);
    EXPECT_EQ(outcome.report.calls[0].callerIds[0].number, "5551234567");
}

TEST(Recording, PictureIsWrittenAtTheAskedWidthAndAFailureIsReported) {
    ScratchDir scratch;
    Samples signal = sox("synth 1 sine 25 vol 0.5", scratch);
    signal += silence(1.0, scratch);
    const std::string path = scratch.file("ring.wav");
    writeLibraryWav(path, signal);

    Options options;
    options.picturePath = scratch.file("ring.png");
    options.pictureWidth = 800;
    const Outcome drawn = analyzeRecording(path, options);
    ASSERT_TRUE(drawn.ok()) << drawn.error;
    EXPECT_EQ(drawn.pictureError, "");
    cairo_surface_t* png = cairo_image_surface_create_from_png(options.picturePath.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // The width asked for is the plot's; the labels at the left and a margin come on top.
    EXPECT_EQ(cairo_image_surface_get_width(png), 800 + 78 + 16);
    cairo_surface_destroy(png);

    options.picturePath = scratch.file("no-such-folder/ring.png");
    const Outcome refused = analyzeRecording(path, options);
    EXPECT_TRUE(refused.ok()) << "the analysis itself did run";
    EXPECT_NE(refused.pictureError.find("cannot write the picture"), std::string::npos)
        << refused.pictureError;
    EXPECT_EQ(refused.report.calls.size(), 1u);
}

}  // namespace
}  // namespace brennic::analyze::test
