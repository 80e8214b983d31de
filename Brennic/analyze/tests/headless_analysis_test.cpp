// brennic-run, the signal test without a window, ends with the analysis of its recording where
// the analysis is built: the technician sees the caller's number and where the picture is.
// Run as the program itself against the simulated box, as scripts/run-demo runs it.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TestSignals.h"

namespace brennic::analyze::test {
namespace {

// Two seconds of line in the scratch folder: a DTMF caller identification (A555C, 0.7 s), then
// the first ring.
CommandResult runWithCall(const ScratchDir& scratch) {
    return run("cd '" + scratch.file("") + "' && QX_DRIVER=sim " + BRENNIC_RUN_COMMAND +
               " --simulate-call 555,dtmf --seconds 2");
}

TEST(HeadlessAnalysis, PrintsTheCallersNumberAndWhereThePictureIs) {
    ScratchDir scratch;
    const CommandResult result = runWithCall(scratch);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string& out = result.output;
    const std::size_t analysis = out.find("Recording: CallSignalFile.wav");
    ASSERT_NE(analysis, std::string::npos) << out;
    EXPECT_NE(out.find("      number: 555\n", analysis), std::string::npos) << out;
    EXPECT_NE(out.find("Ring cadence: 1 ring(s)", analysis), std::string::npos) << out;
    const std::string picture =
        std::filesystem::canonical(scratch.file("CallSignalFile.png")).string();
    EXPECT_NE(out.find("\nPicture: " + picture + "\n", analysis), std::string::npos) << out;
    EXPECT_GT(std::filesystem::file_size(picture), 0u);
}

TEST(HeadlessAnalysis, APictureThatCannotBeWrittenGivesOneLineAndStatus7) {
    ScratchDir scratch;
    std::filesystem::create_directory(scratch.file("CallSignalFile.png"));
    const CommandResult result = runWithCall(scratch);
    EXPECT_EQ(result.exitCode, 7) << result.output;
    const std::string& out = result.output;
    // The report is printed, then one line says why the picture is missing.
    const std::size_t report = out.find("      number: 555\n");
    EXPECT_NE(report, std::string::npos) << out;
    const std::size_t why = out.find("\nbrennic-run: ");
    ASSERT_NE(why, std::string::npos) << out;
    EXPECT_GT(why, report) << out;
    EXPECT_EQ(out.find("\nbrennic-run: ", why + 1), std::string::npos) << out;
    const std::string reason = "brennic-run: cannot write the picture CallSignalFile.png: ";
    EXPECT_EQ(out.compare(why + 1, reason.size(), reason), 0) << out;
    EXPECT_EQ(out.find("Picture:"), std::string::npos) << out;
}

}  // namespace
}  // namespace brennic::analyze::test
