// An application built as MSVC builds it, using Velk.dll through Velk.h and Velk.lib against the
// simulated box: clang in MSVC mode, no C runtime (its own entry point, operator new on the
// process heap), linked by lld-link. Each step that does not hold ends the program with its own
// exit code and says which; 0 when every step held.
#include "Velk/Velk.h"
#include "Velk/platform/MsvcLayout.h"
#include "Velk/sim/SimControl.h"

using Size = decltype(sizeof(0));

extern "C" {
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, Size bytes);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* memory);
__declspec(dllimport) int __stdcall HeapValidate(void* heap, unsigned long flags,
                                                 const void* memory);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) int __stdcall DeleteFileA(const char* name);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
}

// What MSVC's runtime does: new and delete on the process heap.
void* operator new(Size bytes) {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}
void operator delete(void* memory) noexcept {
    HeapFree(GetProcessHeap(), 0, memory);
}
void operator delete(void* memory, Size) noexcept {
    HeapFree(GetProcessHeap(), 0, memory);
}

namespace {

void say(const char* text) {
    Size length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text,
              static_cast<unsigned long>(length), &written, nullptr);
}

unsigned int failures = 0;

void expect(bool held, unsigned int step, const char* what) {
    if (!held) {
        say("msvc client: step failed: ");
        say(what);
        say("\n");
        if (failures == 0) {
            failures = step;
        }
    }
}

const char kRecording[] = "msvc_client.wav";

void run() {
    expect(Velk_SelectDriver("sim") == 1, 1, "Velk_SelectDriver(\"sim\")");
    expect(VelkSim_Plug(0) >= 0, 1, "VelkSim_Plug(0)");

    {
        // A handle on the stack: the constructor and the destructor by name.
        CHusb_IO handle(0);
        expect(handle.deviceNumber == 0, 2, "stack handle's deviceNumber");
    }

    CHusb_IO* device = new CHusb_IO(0);
    expect(device != nullptr && device->deviceNumber == 0, 3, "new CHusb_IO(0)");
    expect(device->InitialUSB_IO() == 1, 4, "InitialUSB_IO");
    device->IfNotCompleteInitUSB();
    expect(device->IfConnectUSB() == 0, 5, "IfConnectUSB: the box is connected");
    expect((device->GetTelStatus() & TS_NOT_CONNECTED) == 0, 6, "GetTelStatus: connected");

    // A short recording, StartReadSound and StopReadSound bound by ordinal; the line is not
    // taken, so a positive record mode.
    DeleteFileA(kRecording);
    expect(device->StartReadSound(kRecording, 1) == 1, 7, "StartReadSound");
    const int recorded = device->StopReadSound();
    expect(recorded >= 48, 8, "StopReadSound: at least the WAV header");
    expect(device->CheckWavFileExist(kRecording) == 1, 8, "the recording's file exists");
    DeleteFileA(kRecording);

    char version[23];
    version[0] = '\0';
    version[22] = 'x';
    device->ReadVelkVersion(version);
    expect(version[0] != '\0' && version[22] == '\0', 9, "ReadVelkVersion");

    // The virtual table in MSVC's layout: the run-time class at slot 0, the scalar deleting
    // destructor at slot 1, which closes the device.
    const CRuntimeClass* runtimeClass = device->GetRuntimeClass();
    expect(runtimeClass != nullptr && runtimeClass->m_lpszClassName != nullptr, 10,
           "GetRuntimeClass through the virtual table");
    // The base class's members by their qualified names, and its static data, as a class of
    // the program's own derived from the handle's class reaches them.
    device->CObject::AssertValid();
    expect(device->CObject::GetRuntimeClass() == &CObject::classCObject, 10,
           "CObject's members by name and its run-time class");
    expect(HeapValidate(GetProcessHeap(), 0, device) != 0, 11,
           "the handle's memory is a block of the process heap");
    delete device;
    expect(HeapValidate(GetProcessHeap(), 0, device) == 0, 11,
           "delete through the virtual table gave the handle's memory back");
    {
        CHusb_IO observer(0);
        expect((observer.GetTelStatus() & TS_NOT_CONNECTED) != 0, 11,
               "delete through the virtual table closed the device");
    }

    // The default constructor, on the heap and deleted again.
    CHusb_IO* byDefault = new CHusb_IO;
    expect(byDefault->deviceNumber == 0, 12, "the default constructor");
    byDefault->AssertValid();
    delete byDefault;
    expect(HeapValidate(GetProcessHeap(), 0, byDefault) == 0, 12,
           "delete gave the default-constructed handle's memory back");
}

}  // namespace

extern "C" void clientMain() {
    run();
    if (failures == 0) {
        say("msvc client: every step held\n");
    }
    ExitProcess(failures);
}
