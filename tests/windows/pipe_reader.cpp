// The child of the process-exit test: opens a pipe, blocks in a read of it on a second thread,
// and ends its process when told to, with the read still waiting and the pipe open.
// pipe_reader PIPE-PATH EVENT-NAME
#include <windows.h>

#include <cstdio>

namespace {

DWORD WINAPI readForever(void* pipe) {
    unsigned char buffer[64];
    DWORD got = 0;
    ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pipe_reader PIPE-PATH EVENT-NAME\n");
        return 2;
    }
    const HANDLE pipe =
        CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE end = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (pipe == INVALID_HANDLE_VALUE || end == nullptr) {
        return 1;
    }
    CreateThread(nullptr, 0, readForever, pipe, 0, nullptr);
    WaitForSingleObject(end, INFINITE);
    return 0;  // ExitProcess, with the read pending and the pipe open
}
