#include "Brennic/core/VelkDevice.h"

#include <atomic>

namespace brennic {

namespace {

// Handles left open to the end of the process stay reachable from this list, so that a leak
// checker sees them as kept on purpose rather than lost. The list head is trivially
// destructible: nothing here runs at exit.
struct KeptHandle {
    CHusb_IO* handle;
    KeptHandle* next;
};
std::atomic<KeptHandle*> keptHandles{nullptr};

CHusb_IO* keepToTheEnd(CHusb_IO* handle) {
    auto* kept = new KeptHandle{handle, keptHandles.load()};
    while (!keptHandles.compare_exchange_weak(kept->next, kept)) {
    }
    return handle;
}

}  // namespace

VelkDevice::VelkDevice(int deviceNumber) : handle_(keepToTheEnd(new CHusb_IO(deviceNumber))) {}

int VelkDevice::InitialUSB_IO() {
    return handle_->InitialUSB_IO();
}

void VelkDevice::IfNotCompleteInitUSB() {
    handle_->IfNotCompleteInitUSB();
}

int VelkDevice::IfConnectUSB() {
    return handle_->IfConnectUSB();
}

void VelkDevice::ClearCallBit() {
    handle_->ClearCallBit();
}

int VelkDevice::SetNextCallDelay(int delay) {
    return handle_->SetNextCallDelay(delay);
}

int VelkDevice::StartReadSound(const char* fileName, int recordMode) {
    return handle_->StartReadSound(fileName, recordMode);
}

int VelkDevice::StopReadSound() {
    return handle_->StopReadSound();
}

}  // namespace brennic
