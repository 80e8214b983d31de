#include "Brennic/headless/RecordingAnalysis.h"

#include <filesystem>
#include <system_error>

#include "Brennic/analyze/Analyze.h"

namespace brennic {

namespace {

// Wide enough for a call's rings and its caller identification to be told apart, small enough
// to open anywhere.
constexpr int kPictureWidth = 1200;

// The picture's full path, so that it can be opened from anywhere.
std::string whereIs(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

}  // namespace

std::string picturePathOf(const std::string& recording) {
    return std::filesystem::path(recording).replace_extension(".png").string();
}

bool analyseRecording(const std::string& recording, std::ostream& out, std::ostream& err) {
    analyze::Options options;
    options.picturePath = picturePathOf(recording);
    options.pictureWidth = kPictureWidth;
    const analyze::Outcome outcome = analyze::analyzeRecording(recording, options);
    if (!outcome.ok()) {
        err << "brennic-run: the recording cannot be analysed: " << outcome.error << std::endl;
        return false;
    }
    out << "\n" << analyze::textReport(outcome.report);
    if (!outcome.pictureError.empty()) {
        err << "brennic-run: " << outcome.pictureError << std::endl;
        return false;
    }
    out << "Picture: " << whereIs(options.picturePath) << std::endl;
    return true;
}

}  // namespace brennic
