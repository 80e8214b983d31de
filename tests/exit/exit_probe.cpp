// A program that leaves the device library in a given state and ends, for the tests of process
// exit: it loads the library at run time (as an application that unloads it would), opens device
// 0 on the simulated box, and never closes it. Before it ends it writes the wall-clock time in
// milliseconds into the file named by its second argument, so that the test can tell how long
// the end took.
//
//   velk_exit_probe MODE TIMEFILE
//   MODE: return   a box is plugged in; main returns with the device open
//         absent   no box; main returns with the device open
//         busy     a recording streams, a command is outstanding and another caller waits
//                  behind it; exit() is called
//         unload   a box is plugged in; the library is unloaded, then main returns
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "Velk/Velk.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#endif

namespace {

// Members bound by name and called through plain function pointers: on 32-bit Windows they
// take their object in a register (thiscall), which GCC names for pointers too but warns about.
#if defined(_WIN32) && defined(__i386__)
#define PROBE_THISCALL __attribute__((thiscall))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#else
#define PROBE_THISCALL
#endif

using Constructor = void(PROBE_THISCALL*)(void* self, int deviceNumber);
using Member = int(PROBE_THISCALL*)(void* self);
using VoidMember = void(PROBE_THISCALL*)(void* self);
using WriteMember = int(PROBE_THISCALL*)(void* self, unsigned char* packet);
using RecordMember = int(PROBE_THISCALL*)(void* self, const char* fileName, int mode);

#if defined(_WIN32) && defined(__i386__)
#pragma GCC diagnostic pop
#endif
using SelectDriver = int (*)(const char*);
using Plug = int (*)(int);
using Withhold = void (*)(int, int);

#if defined(_WIN32)
using Library = HMODULE;
Library load() {
    return LoadLibraryA("Velk.dll");
}
void* symbol(Library library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
void unload(Library library) {
    FreeLibrary(library);
}
#else
using Library = void*;
// The library beside the program, as the build tree has it.
Library load() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    std::string self(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::string library = self.substr(0, self.find_last_of('/') + 1) + "libVelk.so.1";
    return dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* symbol(Library library, const char* name) {
    return dlsym(library, name);
}
void unload(Library library) {
    dlclose(library);
}
#endif

template <typename F>
F bind(Library library, const char* name) {
    void* found = symbol(library, name);
    if (found == nullptr) {
        std::fprintf(stderr, "exit_probe: %s is not exported\n", name);
        std::exit(3);
    }
    F function;
    std::memcpy(&function, &found, sizeof function);
    return function;
}

// Kept reachable, as an application keeps the handle it never deletes.
void* g_handle = nullptr;

void stampTime(const char* path) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld\n", ms);
        std::fclose(file);
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// This toolchain's leak checker crashes when it reads the thread-local storage of a library
// loaded with dlopen while threads run; the leak check itself stays on.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}
#endif

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer waits a second at exit by default; the end measured here is the library's.
extern "C" const char* __tsan_default_options() {
    return "atexit_sleep_ms=0";
}
#endif

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velk_exit_probe return|absent|busy|unload TIMEFILE\n");
        return 2;
    }
    const char* mode = argv[1];
    const Library library = load();
    if (library == nullptr) {
        std::fprintf(stderr, "exit_probe: the device library does not load\n");
        return 3;
    }
    if (bind<SelectDriver>(library, "Velk_SelectDriver")("sim") != 1) {
        return 4;
    }
    const int box = std::strcmp(mode, "absent") == 0 ? -1 : bind<Plug>(library, "VelkSim_Plug")(0);

    g_handle = ::operator new(sizeof(CHusb_IO));
    bind<Constructor>(library, "_ZN8CHusb_IOC1Ei")(g_handle, 0);
    bind<Member>(library, "_ZN8CHusb_IO13InitialUSB_IOEv")(g_handle);
    bind<VoidMember>(library, "_ZN8CHusb_IO20IfNotCompleteInitUSBEv")(g_handle);

    if (std::strcmp(mode, "busy") == 0) {
        const std::string recording = std::string(argv[2]) + ".wav";
        if (bind<RecordMember>(library, "_ZN8CHusb_IO14StartReadSoundEPKci")(
                g_handle, recording.c_str(), 1) != 1) {
            return 5;
        }
        bind<Withhold>(library, "VelkSim_WithholdAnswers")(box, 1);
        const auto write = bind<WriteMember>(library, "_ZN8CHusb_IO17Write_Data_to_USBEPh");
        static unsigned char packet[64] = {0x1B};
        write(g_handle, packet);
        // The second caller waits in the library for the first command to complete.
        std::thread([write] { write(g_handle, packet); }).detach();
        stampTime(argv[2]);
        std::exit(0);
    }
    if (std::strcmp(mode, "unload") == 0) {
        unload(library);
        // Long enough for the watcher's next turn: its code must still be there.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    stampTime(argv[2]);
    return 0;
}
