// The command codes the library sends to the box: byte 0 of a command packet. Every family
// names its command here, so that one table holds every code the box is sent. The simulated
// box keeps its own copy on purpose: it reads the codes as the box does, not as the library
// names them. Where a value only passes through, its meaning is the box's firmware's.
#pragma once

#include <cstdint>

namespace velk::transport {

enum CommandCode : std::uint8_t {
    kPutDown = 0x03,                 // puts the line on hook; byte 1 a mode
    kPickUp = 0x04,                  // takes the line off hook; byte 1 = 1 adds a mode in byte 2
    kDial = 0x06,                    // dials the digit codes from byte 22 on
    kRecordStatus = 0x07,            // starts (byte 1 = 1) or stops streaming the line's sound in
    kPlayStatus = 0x09,              // starts or ends taking sound on the sound-out pipe
    kContinue450Hz = 0x0D,           // takes a value for its 450 Hz tone reports
    kRequestSpaceCode = 0x0E,        // answers; the answer wakes a reader blocked in its read
    kMute = 0x11,                    // mutes the line (byte 1 = 1) or lets it through
    kMicOut = 0x12,                  // switches the microphone output on (byte 1 = 1) or off
    kFileSystem = kMicOut,           // the same code: opens (byte 1 = 0) or closes its files
    kLineOrMic = 0x15,               // selects the line or the microphone (byte 1 = 1)
    kCheckDtmfCall = 0x16,           // turns its detection of DTMF caller numbers on or off
    kNextCallDelay = 0x17,           // sets how long it holds the next call back
    kReadDiFlags = 0x18,             // reports its flag word (status kind 8)
    kFlashData = 0x19,               // writes 60 bytes of the flash block; byte 1 the packet
    kDetectRing = 0x1A,              // starts its ring detection
    kReadQX_Type = 0x1B,             // reports its type byte
    kReadAdaptChar = 0x1C,           // reports its 16 adapter bytes, enciphered
    kReadManuSerial = 0x1D,          // reports its 16-byte serial, enciphered
    kReadModuleNmb = 0x1E,           // reports its 16-byte module number, enciphered
    kReadHSPInfo = 0x24,             // reports 11 bytes of information
    kReadWritingInfoCounter = 0x26,  // reports its writing counter byte
    kAmp = 0x27,                     // sets the amplification level
    kGetOEData = 0x28,               // reports a block of FSK data (status kind 21)
    kCallerAck = 0x29,               // takes the acknowledgement of a caller-number packet
    kEstimateStatus = 0x2A,          // takes an estimate-mode value
    kFskOEData = 0x2B,               // takes a value for the FSK data it keeps
    kRead_ADC01_Modified = 0x2C,     // reports its converter word
    kDetectSound = 0x2E,             // sets the sound detection level, 1 to 112
    kReadSP_Sum = 0x30,              // reports its 5-byte sum
    kModKVer = 0x31,                 // takes one setting byte
    kFskParam = 0x32,                // takes two FSK reception parameters
    kDeviceNumberRecord = 0x33,      // stores the 18-byte device-number record
    kReadADCModValue = 0x35,         // reports three converter values
    kReadSTM32Temp = 0x37,           // reports its raw temperature byte
    kTestU2 = 0xE0,                  // factory test, one byte
    kTestStatus = 0xE1,              // factory test, one byte
    kTestCtrlOut = 0xE2,             // factory test of the control outputs, two bytes
    kDialParaToBox = 0xE3,           // stores three dialling parameters of its own
    kTestFlash = 0xE4,               // factory test of the flash, six bytes
};

}  // namespace velk::transport
