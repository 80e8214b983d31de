// The one pass over the recording: every receiver sees every sample once, block by block.

#include <memory>
#include <optional>

#include "Brennic/analyze/Analyze.h"
#include "Brennic/analyze/CallerIdReceiver.h"
#include "Brennic/analyze/Events.h"
#include "Brennic/analyze/KeyToneReceiver.h"
#include "Brennic/analyze/LineTones.h"
#include "Brennic/analyze/Overview.h"
#include "Brennic/analyze/Picture.h"
#include "Brennic/analyze/SoundFile.h"

namespace brennic::analyze {

Outcome analyzeRecording(const std::string& path, const Options& options) {
    Outcome outcome;
    std::unique_ptr<SoundFile> sound = SoundFile::open(path, outcome.error);
    if (!sound) {
        return outcome;
    }
    Report& report = outcome.report;
    report.file = sound->facts();

    LineTones tones;
    CallerIdReceiver callerIds;
    KeyToneReceiver keys;
    std::optional<Overview> overview;
    if (!options.picturePath.empty()) {
        overview.emplace(options.pictureWidth, report.file.frames);
    }

    constexpr int kStep = LineTones::kFrameSamples;
    std::int64_t done = 0;
    for (auto block = sound->next(); !block.empty(); block = sound->next()) {
        tones.feed(block);
        if (overview) {
            overview->feed(block);
        }
        // The decoders in 20 ms steps, so that each report is placed to within 20 ms.
        for (size_t at = 0; at < block.size(); at += kStep) {
            const auto step = block.subspan(at, std::min<size_t>(kStep, block.size() - at));
            done += static_cast<std::int64_t>(step.size());
            const double time = static_cast<double>(done) / SoundFile::kSampleRate;
            // Key tones first, so that a DTMF message finds its last key already heard.
            keys.feed(step, time);
            callerIds.feed(step, time);
        }
    }
    if (!sound->readError().empty()) {
        outcome.error = sound->readError();
        return outcome;
    }
    tones.finish();
    const double end = static_cast<double>(done) / SoundFile::kSampleRate;

    report.level = tones.level();
    report.keyTones = keys.finish(end);
    std::vector<CallerId> placed = placeCallerIds(callerIds.messages(), tones, report.keyTones);
    report.calls = groupCalls(tones.bursts(LineTones::ring), std::move(placed));
    report.toneRuns = groupToneRuns(tones.bursts(LineTones::tone450));

    if (overview) {
        overview->finish();
        outcome.pictureError = drawPicture(*overview, report, options.picturePath);
    }
    return outcome;
}

}  // namespace brennic::analyze
