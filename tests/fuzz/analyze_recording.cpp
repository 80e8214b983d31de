// The signal analysis's file reader: any bytes as a recording, analysed as brennic-analyze
// does it (without the picture). The answer is a report, or one line that says why the file
// cannot be read; either way the analysis ends, and a report can be written as text and JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Brennic/analyze/Analyze.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brennic::analyze;
    using velk::fuzz::require;
    static velk::fuzz::InputFile file("brennic-fuzz-recording.wav");
    file.hold(data, size);

    const Outcome outcome = analyzeRecording(file.path());
    if (!outcome.ok()) {
        require(outcome.error.find('\n') == std::string::npos);
        return 0;
    }
    require(outcome.report.file.frames > 0);
    require(!textReport(outcome.report).empty());
    require(!jsonReport(outcome.report).empty());
    return 0;
}
