#include "Velk/sim/SimLineFirmware.h"

#include <algorithm>
#include <limits>

#include "Velk/sim/SimCallerIdEncoder.h"
#include "Velk/sim/SimFirmware.h"

namespace velk::sim {
namespace {

constexpr std::uint8_t kPutDown = 0x03;
constexpr std::uint8_t kPickUp = 0x04;
constexpr std::uint8_t kDial = 0x06;
constexpr std::uint8_t kNextCallDelay = 0x17;
constexpr std::uint8_t kReadDiFlags = 0x18;
constexpr std::uint8_t kGetOEData = 0x28;

constexpr std::uint8_t kHookReport = 0xD0;
constexpr std::uint8_t kKeyCodes = 0xD1;

constexpr std::uint32_t kFirstRingAfterDtmfMs = 500;
// The characters a DTMF frame puts around the digits, at most.
constexpr std::uint64_t kMaxDtmfFrameCharacters = 2;

// What the line carried is kept for its sound this long: the box holds 16 s of sound pairs for
// a host that does not read.
constexpr std::uint64_t kKeptSoundMs = 32000;

// A tone burst of t ms is reported with its length in 10 ms units; a backlog larger than the
// ring is not worth sending.
constexpr int kMaxTonesPerPump = 30;

Packet packetOf(std::initializer_list<std::uint8_t> bytes) {
    Packet p{};
    std::copy(bytes.begin(), bytes.end(), p.begin());
    return p;
}

void putLe32(Packet& p, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

Packet answerTo(std::uint8_t code) {
    return packetOf({1, code});
}

// What the box sends once it has the caller's identity: the decoded message with the byte that
// follows it (the checksum, or 0 after DTMF), or the failure.
Packet callerPacket(const std::vector<std::uint8_t>& signal, SimBus::CallerIdForm form) {
    if (form == SimBus::CallerIdForm::Failed) {
        return packetOf({4, 2});
    }
    Packet p = packetOf({4, 1});
    if (form == SimBus::CallerIdForm::Dtmf) {
        p[2] = 0x05;
        p[3] = static_cast<std::uint8_t>(signal.size());
        std::copy(signal.begin(), signal.end(), p.begin() + 4);
    } else {
        std::copy(signal.begin(), signal.end(), p.begin() + 2);
    }
    return p;
}

std::uint32_t signalMs(const std::vector<std::uint8_t>& signal, SimBus::CallerIdForm form) {
    if (form == SimBus::CallerIdForm::Dtmf) {
        return kDtmfCharacterMs * static_cast<std::uint32_t>(signal.size());
    }
    // Rounded up, so that the box reports the message only once its last bit has sounded.
    return static_cast<std::uint32_t>((fskBits(signal.size()) * 1000 + kFskBaud - 1) / kFskBaud);
}

bool validNumber(const std::string& number) {
    return !number.empty() && number.size() <= SimLineFirmware::kMaxCallerDigits &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Packet SimLineFirmware::flagsPacket(std::uint32_t flags) {
    Packet p = packetOf({8});
    putLe32(p, 1, flags);
    return p;
}

bool SimLineFirmware::command(const Packet& c, SimOutbox& out) {
    const bool wasOffHook = lineOffHook();
    switch (c[0]) {
        // The box reports a change of its line, before the answer; a command that changes
        // nothing (or a telephone set still lifted, which keeps the line) brings no report.
        case kPutDown:
            lineHeld_ = false;
            if (wasOffHook && !lineOffHook()) {
                out.sendNow(packetOf({kHookReport, 1, 0}));
            }
            out.sendNow(answerTo(c[0]));
            hookChanged(wasOffHook, out.nowMs());
            return true;
        case kPickUp:
            lineHeld_ = true;
            if (!wasOffHook) {
                out.sendNow(packetOf({kHookReport, 1, 1, c[2]}));
            }
            out.sendNow(answerTo(c[0]));
            hookChanged(wasOffHook, out.nowMs());
            return true;
        case kDial: {
            // Each position takes its tone and pause (bytes 3 and 4, in 10 ms); the box answers
            // once every digit is on the line.
            const std::uint64_t dialled = out.nowMs() + std::uint64_t{c[1]} * (c[3] + c[4]) * 10;
            out.sendAt(dialled, answerTo(c[0]));
            if (calledPickUpMs_) {
                out.sendAt(dialled + *calledPickUpMs_, packetOf({25}));
            }
            return true;
        }
        case kNextCallDelay:
            nextCallDelay_ = c[1];
            return false;
        case kReadDiFlags:
            // The word as of now, also when the reader has not yet asked for what is due.
            (void)pumpCall(out);
            out.sendNow(flagsPacket(diFlags_));
            return true;
        case kGetOEData: {
            Packet p = packetOf({21, static_cast<std::uint8_t>(oeData_.size())});
            std::copy(oeData_.begin(), oeData_.end(), p.begin() + 2);
            out.sendNow(p);
            return true;
        }
        default:
            return false;
    }
}

void SimLineFirmware::hookChanged(bool wasOffHook, std::uint64_t nowMs) {
    if (!wasOffHook && lineOffHook()) {
        startTones(nowMs);
    } else if (wasOffHook && !lineOffHook()) {
        endToneSpan(nowMs);
    }
}

void SimLineFirmware::startTones(std::uint64_t nowMs) {
    cadenceStep_ = 0;
    endToneSpan(nowMs);
    if (!cadence_.empty()) {
        nextToneMs_ = nowMs + cadence_[0];
        if (lineOffHook()) {
            toneSpans_.push_back({nowMs, std::nullopt, cadence_, 0});
        }
    }
}

void SimLineFirmware::endToneSpan(std::uint64_t nowMs) {
    if (!toneSpans_.empty() && !toneSpans_.back().endMs) {
        toneSpans_.back().endMs = nowMs;
    }
    std::erase_if(toneSpans_, [&](const ToneSpan& span) {
        return span.endMs && *span.endMs + kKeptSoundMs < nowMs;
    });
}

std::optional<std::uint64_t> SimLineFirmware::pumpTones(SimOutbox& out) {
    if (!lineOffHook() || cadence_.empty()) {
        return std::nullopt;
    }
    for (int sent = 0; nextToneMs_ <= out.nowMs(); ++sent) {
        if (sent == kMaxTonesPerPump) {
            // The line goes on from here, at the step the box skipped to.
            nextToneMs_ = out.nowMs() + cadence_[cadenceStep_];
            endToneSpan(out.nowMs());
            toneSpans_.push_back({out.nowMs(), std::nullopt, cadence_, cadenceStep_});
            break;
        }
        const std::uint32_t ms = cadence_[cadenceStep_];
        const auto units = static_cast<std::uint16_t>(ms / 10);
        const std::uint8_t on = cadenceStep_ % 2 == 0 ? 1 : 0;
        out.sendAt(nextToneMs_, packetOf({5, on, static_cast<std::uint8_t>(units & 0xFF),
                                          static_cast<std::uint8_t>(units >> 8)}));
        cadenceStep_ = (cadenceStep_ + 1) % cadence_.size();
        nextToneMs_ += cadence_[cadenceStep_];
    }
    return nextToneMs_;
}

std::optional<std::uint64_t> SimLineFirmware::pumpCall(SimOutbox& out) {
    if (!call_) {
        return std::nullopt;
    }
    while (nextCallEvent_ < call_->events.size()) {
        ScriptedCall::Event& e = call_->events[nextCallEvent_];
        if (e.reportMs > out.nowMs()) {
            return e.reportMs;
        }
        // The flag word is the box's at the moment it changes, not when the call was planned.
        if (e.signal == ScriptedCall::Signal::HangUp) {
            diFlags_ |= kNextCallHeld;
            e.report = flagsPacket(diFlags_);
        } else if (e.signal == ScriptedCall::Signal::NextCallReady) {
            diFlags_ &= ~kNextCallHeld;
            e.report = flagsPacket(diFlags_);
        }
        if (e.report) {
            out.sendAt(e.reportMs, *e.report);
        }
        ++nextCallEvent_;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> SimLineFirmware::pump(SimOutbox& out) {
    const std::optional<std::uint64_t> tone = pumpTones(out);
    const std::optional<std::uint64_t> call = pumpCall(out);
    if (tone && call) {
        return std::min(*tone, *call);
    }
    return tone ? tone : call;
}

void SimLineFirmware::unplugged() {
    *this = SimLineFirmware{};
}

void SimLineFirmware::setPhoneLifted(bool lifted, SimOutbox& out) {
    if (lifted == phoneLifted_) {
        return;
    }
    const bool wasOffHook = lineOffHook();
    phoneLifted_ = lifted;
    if (lifted) {
        out.sendNow(packetOf({kHookReport, 1, 1, 1}));
    } else {
        // While the host holds the line only the telephone side goes on hook.
        out.sendNow(packetOf({kHookReport, 1, static_cast<std::uint8_t>(lineHeld_ ? 2 : 0)}));
    }
    hookChanged(wasOffHook, out.nowMs());
}

void SimLineFirmware::setToneCadence(std::vector<std::uint32_t> onOffMs, SimOutbox& out) {
    onOffMs.erase(std::remove(onOffMs.begin(), onOffMs.end(), 0u), onOffMs.end());
    cadence_ = std::move(onOffMs);
    startTones(out.nowMs());
}

void SimLineFirmware::setCalledPickUp(std::optional<std::uint32_t> afterDialMs) {
    calledPickUpMs_ = afterDialMs;
}

std::uint64_t SimLineFirmware::sendKeyCodes(const std::vector<std::uint8_t>& codes, KeyForm form,
                                            SimOutbox& out) {
    // Keys follow those still sounding; each is reported once its tone has ended.
    const std::uint64_t first = std::max(out.nowMs(), keysFreeMs_);
    std::erase_if(keyPresses_,
                  [&](const KeyPress& key) { return key.startMs + kKeptSoundMs < out.nowMs(); });
    for (std::size_t i = 0; i < codes.size(); ++i) {
        keyPresses_.push_back({first + i * kDtmfCharacterMs, codes[i]});
    }
    keysFreeMs_ = first + codes.size() * kDtmfCharacterMs;
    const auto heard = [&](std::size_t i) { return first + i * kDtmfCharacterMs + kDtmfToneMs; };
    switch (form) {
        case KeyForm::Single:
            for (std::size_t i = 0; i < codes.size(); ++i) {
                out.sendAt(heard(i), packetOf({7, codes[i]}));
            }
            break;
        case KeyForm::Triple:
            for (std::size_t i = 0; i < codes.size(); i += 3) {
                Packet p = packetOf({kKeyCodes});
                const std::size_t n = std::min<std::size_t>(3, codes.size() - i);
                std::copy_n(codes.begin() + static_cast<std::ptrdiff_t>(i), n, p.begin() + 1);
                out.sendAt(heard(i + n - 1), p);
            }
            break;
        case KeyForm::Flagged:
            for (std::size_t i = 0; i < codes.size(); ++i) {
                Packet p = packetOf({9, kKeyCodes});
                putLe32(p, 2, diFlags_);
                p[6] = 1;
                p[7] = codes[i];
                out.sendAt(heard(i), p);
            }
            break;
    }
    return first;
}

void SimLineFirmware::setCallerIdSignal(FskModulation fsk, DtmfFrame dtmf) {
    fskModulation_ = fsk;
    dtmfFrame_ = dtmf;
}

bool SimLineFirmware::setRingCadence(const RingCadence& cadence) {
    // The longest call the cadence can give must fit the int of milliseconds in which the C
    // entry reports a call's length: the longest DTMF identification before the first ring,
    // every ring, and the longest next-call delay.
    constexpr std::uint64_t dtmfLead =
        (kMaxCallerDigits + kMaxDtmfFrameCharacters) * kDtmfCharacterMs + kFirstRingAfterDtmfMs;
    constexpr std::uint64_t longestDelay =
        std::uint64_t{std::numeric_limits<decltype(nextCallDelay_)>::max()} * 10;
    const std::uint64_t longestCall =
        dtmfLead + std::uint64_t{cadence.count} * (std::uint64_t{cadence.onMs} + cadence.offMs) +
        longestDelay;
    if (cadence.onMs == 0 || cadence.offMs < kMinRingOffMs || cadence.count == 0 ||
        cadence.count > kMaxRings ||
        longestCall > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    rings_ = cadence;
    return true;
}

void SimLineFirmware::reportDiFlags(SimOutbox& out) {
    Packet p = packetOf({9, kKeyCodes});
    putLe32(p, 2, diFlags_);
    out.sendNow(p);
}

void SimLineFirmware::setOEData(const std::vector<std::uint8_t>& data) {
    oeData_.assign(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 62));
}

std::optional<SimLineFirmware::ScriptedCall> SimLineFirmware::playCall(const std::string& number,
                                                                       CallerIdForm form,
                                                                       SimOutbox& out) {
    using Signal = ScriptedCall::Signal;
    if (!validNumber(number)) {
        return std::nullopt;
    }
    ScriptedCall call;
    call.number = number;
    call.form = form;
    call.modulation = fskModulation_;
    call.callerSignal = callerSignal(number, form, dtmfFrame_);
    const std::uint32_t idMs = signalMs(call.callerSignal, form);
    const Packet idReport = callerPacket(call.callerSignal, form);
    auto add = [&](Signal signal, std::uint64_t start, std::uint32_t ms, std::uint64_t reportMs,
                   std::optional<Packet> report) {
        call.events.push_back({signal, start, ms, reportMs, report});
    };

    // DTMF identification comes before the first ring, FSK between the first two.
    std::uint64_t firstRing = out.nowMs();
    if (form == CallerIdForm::Dtmf) {
        add(Signal::CallerId, firstRing, idMs, firstRing + idMs, idReport);
        firstRing += idMs + kFirstRingAfterDtmfMs;
    }
    const std::uint64_t period = std::uint64_t{rings_.onMs} + rings_.offMs;
    for (std::uint32_t ring = 0; ring < rings_.count; ++ring) {
        const std::uint64_t start = firstRing + ring * period;
        // The first ring is the call's event; every later one also brings its count.
        add(Signal::Ring, start, rings_.onMs, start,
            ring == 0 ? packetOf({33}) : packetOf({22, static_cast<std::uint8_t>(ring + 1)}));
        if (ring == 0 && form != CallerIdForm::Dtmf) {
            const std::uint64_t idStart = start + rings_.onMs + kCallerIdAfterRingMs;
            add(Signal::CallerId, idStart, idMs, idStart + idMs, idReport);
        }
    }
    const std::uint64_t hangUp = firstRing + rings_.count * period;
    // The box holds the next call back from the hang-up for its next-call delay.
    add(Signal::HangUp, hangUp, 0, hangUp, flagsPacket(diFlags_ | kNextCallHeld));
    const std::uint64_t ready = hangUp + std::uint64_t{nextCallDelay_} * 10;
    add(Signal::NextCallReady, ready, 0, ready, flagsPacket(diFlags_ & ~kNextCallHeld));

    call_ = std::move(call);
    nextCallEvent_ = 0;
    return call_;
}

}  // namespace velk::sim
