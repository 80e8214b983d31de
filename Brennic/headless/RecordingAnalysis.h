// brennic-run's last step where the signal analysis is built (native Linux): the recording is
// decoded, measured and drawn, so that the technician sees the caller's number, the ring
// cadence and the picture without another tool.
#pragma once

#include <ostream>
#include <string>

namespace brennic {

// The picture of a recording: beside it, with the extension .png.
std::string picturePathOf(const std::string& recording);

// Analyses the recording, prints the report and where the picture is to out. A recording or
// picture that cannot be handled gives a one-line reason on err and false.
bool analyseRecording(const std::string& recording, std::ostream& out, std::ostream& err);

}  // namespace brennic
