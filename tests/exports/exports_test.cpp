// What an application sees of the shared library: the exports it binds, and a device opened
// through the platform's default driver, where no box is present.
#include <gtest/gtest.h>

#include <cstring>

#include "Velk/Velk.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct Export {
    int ordinal;
    const char* plainName;
    const char* memberName;
};

// The plain names an application may bind by ordinal, with the members they stand for.
const Export kExports[] = {
    {6, "ExistUSB_IO", "_ZN8CHusb_IO11ExistUSB_IOEv"},
    {12, "IfConnectUSB", "_ZN8CHusb_IO12IfConnectUSBEv"},
    {13, "IfNotCompleteInitUSB", "_ZN8CHusb_IO20IfNotCompleteInitUSBEv"},
    {14, "InitialUSB_IO", "_ZN8CHusb_IO13InitialUSB_IOEv"},
    {31, "TelSleep", "_ZN8CHusb_IO8TelSleepEj"},
    {36, "InitialUSB_IOEx", "_ZN8CHusb_IO15InitialUSB_IOExEi"},
    // Line.
    {1, "CheckCallStatus", "_ZN8CHusb_IO15CheckCallStatusEv"},
    {2, "CheckCanNextCallIn", "_ZN8CHusb_IO18CheckCanNextCallInEv"},
    {3, "CheckPutDown", "_ZN8CHusb_IO12CheckPutDownEv"},
    {4, "ClearBusyCheckBit", "_ZN8CHusb_IO17ClearBusyCheckBitEv"},
    {5, "ClearCallBit", "_ZN8CHusb_IO12ClearCallBitEv"},
    {7, "DialNmb", "_ZN8CHusb_IO7DialNmbEPKc"},
    {8, "Get450HzRecd", "_ZN8CHusb_IO12Get450HzRecdEPt"},
    {9, "GetCalledPickUpStatus", "_ZN8CHusb_IO21GetCalledPickUpStatusEv"},
    {10, "GetDTMFCode", "_ZN8CHusb_IO11GetDTMFCodeEPh"},
    {16, "PickUp", "_ZN8CHusb_IO6PickUpEv"},
    {17, "PutDown", "_ZN8CHusb_IO7PutDownEv"},
    {18, "Read_Call_Nmb", "_ZN8CHusb_IO13Read_Call_NmbEPc"},
    {19, "ReadBusyBit", "_ZN8CHusb_IO11ReadBusyBitEv"},
    {21, "ReaddiFlagsValue", "_ZN8CHusb_IO16ReaddiFlagsValueEv"},
    {22, "SetContinueReturn450Hz", "_ZN8CHusb_IO22SetContinueReturn450HzEi"},
    {23, "SetDetectSoundValue", "_ZN8CHusb_IO19SetDetectSoundValueEi"},
    {24, "SetDialPara", "_ZN8CHusb_IO11SetDialParaEiii"},
    {25, "SetNextCallDelay", "_ZN8CHusb_IO16SetNextCallDelayEi"},
    {32, "ReadPhoneStatus", "_ZN8CHusb_IO22CheckPutDownInEstimateEv"},
    {33, "CheckPhone_PutDown", "_ZN8CHusb_IO22CheckPutDownInEstimateEv"},
    {34, "LinePickUpMode", "_ZN8CHusb_IO14LinePickUpModeEv"},
    {35, "DialNmbCStr", "_ZN8CHusb_IO11DialNmbCStrEPKc"},

    // Sound.
    {11, "GetWriteSoundRate", "_ZN8CHusb_IO17GetWriteSoundRateEv"},
    {26, "StartPlaySound", "_ZN8CHusb_IO14StartPlaySoundEPKciiii"},
    {27, "StartReadSound", "_ZN8CHusb_IO14StartReadSoundEPKci"},
    {28, "StartReadSoundCStrF", "_ZN8CHusb_IO19StartReadSoundCStrFEPKc"},
    {29, "StopReadSound", "_ZN8CHusb_IO13StopReadSoundEv"},
    {30, "StopPlaySound", "_ZN8CHusb_IO13StopPlaySoundEv"},
};

#if defined(_WIN32)

HMODULE library() {
    return GetModuleHandleA("Velk.dll");
}

FARPROC byOrdinal(int ordinal) {
    return GetProcAddress(library(), MAKEINTRESOURCEA(static_cast<WORD>(ordinal)));
}

TEST(Exports, PlainNamesHaveTheirFixedOrdinalsAndStandForTheMembers) {
    ASSERT_NE(library(), nullptr);
    for (const Export& e : kExports) {
        const FARPROC member = GetProcAddress(library(), e.memberName);
        ASSERT_NE(member, nullptr) << e.memberName;
        EXPECT_EQ(byOrdinal(e.ordinal), member) << e.plainName;
        EXPECT_EQ(GetProcAddress(library(), e.plainName), member) << e.plainName;
    }
    // The constructor that takes an int is bound by its decorated name.
    EXPECT_NE(GetProcAddress(library(), "_ZN8CHusb_IOC1Ei"), nullptr);
}

TEST(Exports, OrdinalsFifteenAndTwentyStayUnassigned) {
    EXPECT_EQ(byOrdinal(15), nullptr);
    EXPECT_EQ(byOrdinal(20), nullptr);
}

#else

TEST(Exports, MembersAreExportedUnderTheirDecoratedNames) {
    for (const Export& e : kExports) {
        EXPECT_NE(dlsym(RTLD_DEFAULT, e.memberName), nullptr) << e.memberName;
    }
    EXPECT_NE(dlsym(RTLD_DEFAULT, "_ZN8CHusb_IOC1Ei"), nullptr);
    // Nothing of the library's insides is visible.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN4velk9transport8findSlotEi"), nullptr);
}

#endif

// On Windows this goes through SetupAPI and finds no box under the emulator; elsewhere the
// default driver has no boxes at all.
TEST(DefaultDriver, WithNoBoxPresentTheDeviceOpensAsNotConnected) {
    CHusb_IO handle(1);
    EXPECT_EQ(handle.InitialUSB_IO(), 1);
    handle.IfNotCompleteInitUSB();
    EXPECT_EQ(handle.IfConnectUSB(), 1);
    EXPECT_EQ(handle.GetTelStatus() & (TS_PROBED | TS_INIT_DONE),
              static_cast<int>(TS_PROBED | TS_INIT_DONE));
    EXPECT_EQ(handle.ExistUSB_IO(), 1);
    EXPECT_EQ(handle.GetTelStatus(), static_cast<int>(TS_NOT_CONNECTED));
    // Selecting another driver is refused once one is in use.
    EXPECT_EQ(Velk_SelectDriver("sim"), 0);
}

}  // namespace
