/*
 * Places heard messages in time and groups bursts into calls and tone runs. placeCallerIds comes
 * first: it finds each message's start and, for FSK, its modulation from the line tones, and
 * removes the key tones that a DTMF message used from the caller's list. groupCalls then merges
 * the placed messages with the rings, and groupToneRuns does the simpler grouping of 450 Hz
 * bursts. Both use cadenceOf for the on and off times, and all of them count on bursts in time
 * order.
 */
#include "Brennic/analyze/Events.h"

#include <algorithm>
#include <limits>

namespace brennic::analyze {

namespace {

// How far before the end of an FSK message its mark tone may lie: seizure, mark and the
// longest message take well under this.
constexpr double kMarkLookBackSeconds = 3;
// A DTMF message's key tones follow each other closer than this.
constexpr double kDtmfGapSeconds = 1;

// Only the start has to lie in the range, both limits included; the burst may end after it. The
// last match in the list wins, and null means there was none.
const Burst* lastBurstBefore(const std::vector<Burst>& bursts, double from, double to) {
    const Burst* found = nullptr;
    for (const Burst& b : bursts) {
        if (b.start >= from && b.start <= to) {
            found = &b;
        }
    }
    return found;
}

const Burst* burstAround(const std::vector<Burst>& bursts, double time) {
    for (const Burst& b : bursts) {
        if (b.start <= time && time <= b.end) {
            return &b;
        }
    }
    return nullptr;
}

void placeFsk(const HeardCallerId& heard, const LineTones& tones, CallerId& id) {
    const double from = id.end - kMarkLookBackSeconds;
    const Burst* bell = lastBurstBefore(tones.bursts(LineTones::bell202Mark), from, id.end);
    const Burst* v23 = lastBurstBefore(tones.bursts(LineTones::v23Mark), from, id.end);
    const Burst* mark = nullptr;
    // The mark that starts later, so nearer the message's end, decides; on a tie it is Bell 202.
    // With Bell 202 at 10.2 s and V.23 at 9.5 s, the result is Bell 202.
    if (bell != nullptr && (v23 == nullptr || bell->start >= v23->start)) {
        id.modulation = "Bell 202";
        mark = bell;
    } else if (v23 != nullptr) {
        id.modulation = "V.23";
        mark = v23;
    } else if (heard.byBell202Receiver != heard.byV23Receiver) {
        // Without a mark tone the receivers' hint counts only if exactly one of them reported the
        // message; otherwise the modulation stays "FSK".
        id.modulation = heard.byBell202Receiver ? "Bell 202" : "V.23";
    }
    // The transmission starts where the line woke up before the mark: the channel seizure.
    const double inside = mark != nullptr ? mark->start : id.end - 0.05;
    const Burst* sound = burstAround(tones.bursts(LineTones::active), inside);
    id.start = sound != nullptr ? sound->start : inside;
}

// Matches the message's characters, last first, to the key tones heard before its end.
void placeDtmf(CallerId& id, std::vector<KeyTone>& keyTones) {
    auto it = std::find_if(keyTones.rbegin(), keyTones.rend(),
                           [&](const KeyTone& k) { return k.start <= id.end; });
    std::vector<size_t> used;
    double next = id.end;
    for (auto c = id.raw.rbegin(); c != id.raw.rend() && it != keyTones.rend(); ++it) {
        // The gap runs from this key's end to the start of the last matched key, or at first to
        // the message's end. Keys that do not match are skipped without moving that point.
        if (next - it->end > kDtmfGapSeconds) {
            break;
        }
        if (it->key == *c) {
            // Turns the reverse iterator into a forward index: with five keys, the last one gives
            // 5 - 0 - 1 = 4.
            used.push_back(static_cast<size_t>(keyTones.rend() - it - 1));
            next = it->start;
            ++c;
        }
    }
    // Keys were collected backwards, so the last index is the earliest key. A partial match still
    // moves the start.
    if (!used.empty()) {
        id.start = keyTones[used.back()].start;
    }
    // Erasing from the highest index down leaves the lower indexes still to come valid.
    for (size_t index : used) {  // highest index first
        keyTones.erase(keyTones.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

double burstsEnd(const std::vector<Burst>& bursts) {
    return bursts.empty() ? 0 : bursts.back().end;
}

}  // namespace

Cadence cadenceOf(const std::vector<Burst>& bursts) {
    Cadence c;
    c.count = static_cast<int>(bursts.size());
    if (bursts.empty()) {
        return c;
    }
    c.onMin = std::numeric_limits<double>::max();
    c.offMin = std::numeric_limits<double>::max();
    double onSum = 0, offSum = 0;
    for (size_t i = 0; i < bursts.size(); ++i) {
        const double on = bursts[i].seconds();
        onSum += on;
        c.onMin = std::min(c.onMin, on);
        c.onMax = std::max(c.onMax, on);
        if (i > 0) {
            const double off = bursts[i].start - bursts[i - 1].end;
            offSum += off;
            c.offMin = std::min(c.offMin, off);
            c.offMax = std::max(c.offMax, off);
            ++c.offCount;
        }
    }
    c.onMean = onSum / c.count;
    if (c.offCount > 0) {
        c.offMean = offSum / c.offCount;
    } else {
        // A single burst has no gap, so the starting value of the minimum must not reach the
        // report.
        c.offMin = 0;
    }
    return c;
}

std::vector<CallerId> placeCallerIds(const std::vector<HeardCallerId>& heard,
                                     const LineTones& tones, std::vector<KeyTone>& keyTones) {
    std::vector<CallerId> out;
    for (const HeardCallerId& h : heard) {
        CallerId id = h.id;
        if (id.modulation == "DTMF") {
            placeDtmf(id, keyTones);
        } else {
            placeFsk(h, tones, id);
        }
        out.push_back(std::move(id));
    }
    return out;
}

std::vector<Call> groupCalls(const std::vector<Burst>& rings, std::vector<CallerId> callerIds) {
    std::vector<Call> calls;
    size_t r = 0, c = 0;
    while (r < rings.size() || c < callerIds.size()) {
        // The earlier of the next ring and the next message opens or extends a call.
        const bool ringFirst =
            c == callerIds.size() || (r < rings.size() && rings[r].start <= callerIds[c].start);
        // When messages run out, ringFirst is true before callerIds[c] is read; when rings run out
        // it is false, so neither index passes its end.
        const double start = ringFirst ? rings[r].start : callerIds[c].start;
        const double end = ringFirst ? rings[r].end : callerIds[c].end;
        // A call that ended at 30 s still takes in a ring at 38 s; one at 38.1 s opens a new call.
        if (calls.empty() || start - calls.back().end > kCallGapSeconds) {
            calls.push_back(Call{start, end, {}, {}, {}});
        }
        Call& call = calls.back();
        // A message can end before a ring already in the call does, so the end may only grow.
        call.end = std::max(call.end, end);
        if (ringFirst) {
            call.rings.push_back(rings[r++]);
        } else {
            call.callerIds.push_back(std::move(callerIds[c++]));
        }
    }
    for (Call& call : calls) {
        call.ringCadence = cadenceOf(call.rings);
    }
    return calls;
}

std::vector<ToneRun> groupToneRuns(const std::vector<Burst>& bursts) {
    std::vector<ToneRun> runs;
    for (const Burst& b : bursts) {
        if (runs.empty() || b.start - burstsEnd(runs.back().bursts) > kToneRunGapSeconds) {
            runs.emplace_back();
        }
        runs.back().bursts.push_back(b);
    }
    for (ToneRun& run : runs) {
        run.cadence = cadenceOf(run.bursts);
        // A lone short burst is not enough: two bursts of 0.35 s are busy tone, one is "450 Hz
        // tone".
        run.kind = run.cadence.count >= 2 && run.cadence.onMean < kBusyMaxOnSeconds ? "busy tone"
                                                                                    : "450 Hz tone";
    }
    return runs;
}

}  // namespace brennic::analyze
