// What the box tells about itself, and the library's own version.
#include <cstring>

#include "Velk/Velk.h"
#include "Velk/device/Exchange.h"
#include "Velk/device/KeySettings.h"
#include "Velk/device/ReplyCipher.h"
#include "Velk/transport/CommandCode.h"
#include "Velk/transport/ResultCode.h"

using velk::device::exchange;
using enum velk::transport::CommandCode;
using velk::transport::DeviceSlot;
using velk::transport::DeviceState;
using velk::transport::kBadArgument;
using velk::transport::kLimitShort;
using velk::transport::makeCommand;

namespace {

constexpr char kVelkVersion[] = "300 4 2014-03-24 16:15";
// The text is 22 characters and a closing zero. ReadVelkVersion copies all 23 bytes, so a longer
// text would run past the buffer of a caller that sized it for this one.
static_assert(sizeof kVelkVersion == 23);

// The box enciphers its 16 identity bytes with the device key; the caller gets them enciphered
// with its own key instead. The box's answer stays in the slot as it came: the re-enciphered
// bytes go straight to the caller, so the caller's thread never writes a buffer the reader
// fills.
int readIdentity(int device, std::uint8_t code, unsigned char* out) {
    // The settings are checked before anything is sent: with a malformed override no command goes
    // to the box, and the caller gets the same result as for a null buffer.
    if (out == nullptr || !velk::device::keySettings()) {
        return kBadArgument;
    }
    return exchange(device, makeCommand(code), kLimitShort, [out](DeviceSlot& s) {
        std::uint8_t plain[16];
        {
            // The lock covers only the reading of replyBuf; the second pass works on the local
            // copy and runs with the lock released.
            velk::platform::MutexLock answer(s.device.answerLock);
            // deviceKeySched holds an inverse schedule, so this pass deciphers. The 16 bytes go
            // through as two blocks of 8.
            velk::device::cipherBlocks(s.device.replyBuf.data(), plain, sizeof plain,
                                       s.device.deviceKeySched);
        }
        // callerKeySched holds a forward schedule, so this pass enciphers. The caller can undo it
        // with the inverse schedule that Generate_Key makes from the key given to SetKey.
        velk::device::cipherBlocks(plain, out, sizeof plain, s.device.callerKeySched);
        // The caller's buffer needs 17 bytes. Enciphered bytes can be zero themselves, so this one
        // does not mark the length.
        out[16] = 0;
        return 1;
    });
}

// Reads an answer of count bytes at the start of a slot field into out, followed by a zero.
template <typename Field>
int readTerminated(int device, std::uint8_t code, unsigned char* out, Field field,
                   std::size_t count) {
    if (out == nullptr) {
        return kBadArgument;
    }
    return exchange(device, makeCommand(code), kLimitShort, [=](DeviceSlot& s) {
        velk::platform::MutexLock answer(s.device.answerLock);
        // The field is a pointer to member, so one body serves both replyBuf and spBuf; out must
        // have room for count + 1 bytes.
        std::memcpy(out, (s.device.*field).data(), count);
        out[count] = 0;
        return 1;
    });
}

}  // namespace

int CHusb_IO::ReadModuleNmb(unsigned char* out) {
    return readIdentity(deviceNumber, kReadModuleNmb, out);
}

int CHusb_IO::ReadManuSerial(unsigned char* out) {
    return readIdentity(deviceNumber, kReadManuSerial, out);
}

int CHusb_IO::ReadAdaptChar(unsigned char* out) {
    return readIdentity(deviceNumber, kReadAdaptChar, out);
}

int CHusb_IO::ReadQX_Type(unsigned char* out) {
    return readTerminated(deviceNumber, kReadQX_Type, out, &DeviceState::replyBuf, 1);
}

int CHusb_IO::ReadWritingInfoCounter(unsigned char* out) {
    return readTerminated(deviceNumber, kReadWritingInfoCounter, out, &DeviceState::replyBuf, 1);
}

int CHusb_IO::ReadHSPInfo(unsigned char* out) {
    return readTerminated(deviceNumber, kReadHSPInfo, out, &DeviceState::replyBuf, 11);
}

// This answer is taken from spBuf, not replyBuf, and out needs 6 bytes.
int CHusb_IO::ReadSP_Sum(unsigned char* out) {
    return readTerminated(deviceNumber, kReadSP_Sum, out, &DeviceState::spBuf, 5);
}

int CHusb_IO::ReadADCModValue(unsigned short* out) {
    if (out == nullptr) {
        return kBadArgument;
    }
    return exchange(deviceNumber, makeCommand(kReadADCModValue), kLimitShort, [out](DeviceSlot& s) {
        velk::platform::MutexLock answer(s.device.answerLock);
        for (int i = 0; i < 3; ++i) {
            // Each value arrives low byte first: bytes 0x34, 0x12 become 0x1234. With the closing
            // zero, out needs four elements.
            out[i] = static_cast<unsigned short>(s.device.replyBuf[2 * i + 1] << 8 |
                                                 s.device.replyBuf[2 * i]);
        }
        out[3] = 0;
        return 1;
    });
}

int CHusb_IO::Read_ADC01_Modified(unsigned char* out) {
    if (out == nullptr) {
        return kBadArgument;
    }
    return exchange(deviceNumber, makeCommand(kRead_ADC01_Modified), kLimitShort,
                    [out](DeviceSlot& s) {
                        // One load into a local makes both bytes come from the same value. No zero
                        // is added, so out needs two bytes.
                        const std::uint16_t word = s.device.adcWord.load();
                        out[0] = static_cast<unsigned char>(word);
                        out[1] = static_cast<unsigned char>(word >> 8);
                        return 1;
                    });
}

int CHusb_IO::ReadSTM32Temp() {
    return exchange(deviceNumber, makeCommand(kReadSTM32Temp), kLimitShort, [](DeviceSlot& s) {
        velk::platform::MutexLock answer(s.device.answerLock);
        // The reading itself, 0 to 255, is the result, where the other reads return 1.
        return static_cast<int>(s.device.replyBuf[0]);
    });
}

int CHusb_IO::ModKVer(unsigned char value) {
    return velk::transport::sendAndWait(deviceNumber, makeCommand(kModKVer, {value}), kLimitShort);
}

void CHusb_IO::ReadVelkVersion(char* out) {
    if (out != nullptr) {
        std::memcpy(out, kVelkVersion, sizeof kVelkVersion);
    }
}
