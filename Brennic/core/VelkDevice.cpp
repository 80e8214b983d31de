#include "Brennic/core/VelkDevice.h"

namespace brennic {

VelkDevice::VelkDevice(int deviceNumber) : handle_(new CHusb_IO(deviceNumber)) {}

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
