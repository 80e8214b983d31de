// Taking the line off hook and putting it back, and the hook queries. The library keeps the
// line state in the status word: it changes the off-hook bit itself before the command goes
// out, and the reader changes it again on the box's hook reports.
#include "Velk/line/LineControl.h"

#include <atomic>

#include "Velk/Velk.h"
#include "Velk/line/ConnectedSlot.h"
#include "Velk/line/PacketArguments.h"
#include "Velk/transport/CommandChannel.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"

using namespace velk::transport;
using velk::line::connectedSlot;
using velk::line::low8;

namespace {

std::atomic<velk::line::HookChangeProbe> g_probe{nullptr};
std::atomic<void*> g_probeContext{nullptr};

// A take or drop: nothing to do when the library already believes the line is where the
// command would put it; otherwise the bits change first and stay changed whatever the box does.
// The test and the change are one compare-and-swap of the word: of two callers taking the line
// at once only one sees it on hook and sends, and a bit the reader changes meanwhile is kept.
int changeHook(int device, bool offHook, std::uint32_t changedBits, const CommandPacket& packet) {
    DeviceSlot* s = connectedSlot(device);
    if (s == nullptr) {
        return kNotConnected;
    }
    std::uint32_t word = s->telStatus.load();
    if (const velk::line::HookChangeProbe probe = g_probe.load()) {
        probe(g_probeContext.load());
    }
    do {
        if (((word & TS_OFFHOOK) != 0) == offHook) {
            return 1;
        }
    } while (!s->telStatus.compare_exchange_weak(
        word, offHook ? word | changedBits : word & ~changedBits));
    return sendAndWait(device, packet, kLimitShort);
}

std::uint32_t statusWord(int device) {
    const DeviceSlot* s = findSlot(device);
    return s != nullptr ? s->telStatus.load() : 0;
}

int statusBit(int device, std::uint32_t bit) {
    return (statusWord(device) & bit) != 0 ? 1 : 0;
}

}  // namespace

namespace velk::line {

void setHookChangeProbeForTests(HookChangeProbe probe, void* context) {
    g_probeContext.store(context);
    g_probe.store(probe);
}

}  // namespace velk::line

int CHusb_IO::PickUp() {
    return changeHook(deviceNumber, true, TS_OFFHOOK, makeCommand(kPickUp, {0}));
}

int CHusb_IO::PickUpEst(int mode) {
    return changeHook(deviceNumber, true, TS_OFFHOOK, makeCommand(kPickUp, {1, low8(mode)}));
}

int CHusb_IO::PutDown() {
    return changeHook(deviceNumber, false, TS_OFFHOOK, makeCommand(kPutDown, {0}));
}

int CHusb_IO::PutDownEst(int mode) {
    return changeHook(deviceNumber, false, TS_OFFHOOK | TS_PHONE,
                      makeCommand(kPutDown, {low8(mode)}));
}

int CHusb_IO::SetEstimateStatus(int value) {
    return sendAndWait(deviceNumber, makeCommand(kEstimateStatus, {low8(value)}), kLimitShort);
}

int CHusb_IO::CheckPutDown() {
    return statusBit(deviceNumber, TS_OFFHOOK);
}

int CHusb_IO::LinePickUpMode() {
    // One reading of the word, so that a hook report in between cannot mix two states.
    const std::uint32_t word = statusWord(deviceNumber);
    if ((word & TS_OFFHOOK) == 0) {
        return 0;
    }
    return (word & TS_PICKUP_MODE1) != 0 ? 1 : 2;
}

int CHusb_IO::CheckPutDownInEstimate() {
    return statusBit(deviceNumber, TS_PHONE);
}
