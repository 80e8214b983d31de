// brennic-analyze FILE [--json] [--png OUT]: decodes, measures and draws a recorded line signal.
// Exit status: 0 analysed, 1 the file could not be analysed or the picture not written,
// 2 wrong arguments.

#include <cstdio>
#include <string>
#include <string_view>

#include "Brennic/analyze/Analyze.h"

namespace {

// Returns the exit status for wrong arguments, so main can end with "return usage()". A request
// for help prints the same text but drops this value and exits with 0.
int usage() {
    std::fputs(
        "usage: brennic-analyze FILE [--json] [--png OUT]\n"
        "  FILE      a recorded line signal: the device library's A-law WAV or any 8 kHz WAV\n"
        "  --json    print the report as JSON instead of text\n"
        "  --png OUT draw the waveform, the spectrogram and the events into the PNG file OUT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    bool json = false;
    brennic::analyze::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--png" && i + 1 < argc) {
            options.picturePath = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            usage();
            // Accepts one FILE; a second one or an unknown "--" option is refused.
            return 0;
        } else if (!arg.starts_with("--") && file.empty()) {
            file = arg;
        } else {
            return usage();
        }
    }
    if (file.empty()) {
        return usage();
    }

    const brennic::analyze::Outcome outcome = brennic::analyze::analyzeRecording(file, options);
    if (!outcome.ok()) {
        std::fprintf(stderr, "brennic-analyze: %s\n", outcome.error.c_str());
        return 1;
    }
    const std::string report = json ? brennic::analyze::jsonReport(outcome.report)
                                    : brennic::analyze::textReport(outcome.report);
    std::fputs(report.c_str(), stdout);
    // A picture that failed does not cost the user the report, which is already printed; only the
    // exit status tells of it.
    if (!outcome.pictureError.empty()) {
        std::fprintf(stderr, "brennic-analyze: %s\n", outcome.pictureError.c_str());
        return 1;
    }
    // Left out with --json, so that standard output holds nothing but the JSON report.
    if (!options.picturePath.empty() && !json) {
        std::printf("Picture: %s\n", options.picturePath.c_str());
    }
    return 0;
}
