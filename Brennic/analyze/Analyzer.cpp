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

namespace {

// The decoders take most of the analysis's time, and a recorded line is mostly quiet. They are
// fed a 20 ms step when it or the step after it holds a sample above the quiet level (the
// look-ahead keeps the first cycles of a tone), and for a while after the line fell quiet,
// so that they see every message out. A -50 dBm0 sine peaks at 71: well under anything the
// receivers detect (-30 dBm0 for FSK, about -40 dBm0 for DTMF).
class QuietGate {
public:
    static constexpr int kQuietPeak = 71;
    static constexpr int kHangoverSteps = 25;  // half a second

    // Whether a step (and the one after it, if any) should reach the decoders.
    bool open(std::span<const std::int16_t> step, std::span<const std::int16_t> next) {
        if (loud(step) || loud(next)) {
            quietSteps_ = 0;
        } else if (quietSteps_ <= kHangoverSteps) {
            ++quietSteps_;
        }
        return quietSteps_ <= kHangoverSteps;
    }

private:
    static bool loud(std::span<const std::int16_t> samples) {
        for (std::int16_t s : samples) {
            if (s > kQuietPeak || s < -kQuietPeak) {
                return true;
            }
        }
        return false;
    }

    int quietSteps_ = 0;
};

}  // namespace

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

    constexpr size_t kStep = LineTones::kFrameSamples;
    QuietGate gate;
    bool fed = true;
    std::int64_t done = 0;
    for (auto block = sound->next(); !block.empty(); block = sound->next()) {
        tones.feed(block);
        if (overview) {
            overview->feed(block);
        }
        // The decoders in 20 ms steps, so that each report is placed to within 20 ms.
        for (size_t at = 0; at < block.size(); at += kStep) {
            const auto step = block.subspan(at, std::min(kStep, block.size() - at));
            const auto next =
                block.subspan(at + step.size(), std::min(kStep, block.size() - at - step.size()));
            done += static_cast<std::int64_t>(step.size());
            const double time = static_cast<double>(done) / SoundFile::kSampleRate;
            if (!gate.open(step, next)) {
                fed = false;
                continue;
            }
            if (!fed) {
                callerIds.restart();
                fed = true;
            }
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
