#pragma once
// The signal analysis of a recorded telephone line: the one header a caller needs.
//
//   brennic::analyze::Options options;
//   options.picturePath = "CallSignalFile.png";      // optional
//   brennic::analyze::Outcome outcome = brennic::analyze::analyzeRecording("CallSignalFile.wav",
//                                                                          options);
//   if (!outcome.ok()) { std::cerr << outcome.error << '\n'; return 1; }
//   std::cout << brennic::analyze::textReport(outcome.report);
//
// The file (the library's 48-byte-header A-law WAV or any ordinary 8 kHz WAV) is read in blocks,
// once, whatever its length; memory stays bounded. Nothing here throws: every failure, a file
// that cannot be read or a picture that cannot be written, comes back as a one-line text.

#include <string>

#include "Brennic/analyze/Report.h"

namespace brennic::analyze {

struct Options {
    std::string picturePath;  // empty: no picture
    int pictureWidth = 1600;  // pixels; the height follows
};

struct Outcome {
    std::string error;  // empty when the analysis ran
    Report report;
    // Empty when no picture was asked for or it was written; the report is complete either way.
    std::string pictureError;
    bool ok() const { return error.empty(); }
};

Outcome analyzeRecording(const std::string& path, const Options& options = {});

// The report as plain text (several lines) and as one JSON object with the same content.
std::string textReport(const Report& report);
std::string jsonReport(const Report& report);

}  // namespace brennic::analyze
