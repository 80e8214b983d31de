#pragma once
// The picture of a recording (cairo, PNG): the waveform, the spectrogram, and lanes with the
// events of the report marked and labelled, over one time axis.

#include <string>

#include "Brennic/analyze/Overview.h"
#include "Brennic/analyze/Report.h"

namespace brennic::analyze {

// Writes the PNG; returns an empty text, or why it could not be written.
std::string drawPicture(const Overview& overview, const Report& report, const std::string& path);

}  // namespace brennic::analyze
