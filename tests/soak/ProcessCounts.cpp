/*
 * Takes the counts that the leak checks compare before and after a part. Threads and handles come
 * from the operating system, through entries under /proc/self or the Windows snapshot and handle
 * count, and the heap figure comes from whichever allocator interface the preprocessor selects.
 * heapInUse, heapCountMethod and heapCountIsExact test the same build macros, so a new way of
 * counting has to be added to them together. The re-exec has to happen before anything is counted,
 * because it replaces the running program. heldOpen stands apart and searches for one file among
 * the process's open handles.
 */
#include "ProcessCounts.h"

#include <cstddef>
#include <filesystem>

#include "Velk/platform/File.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#endif
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_SOAK_SANITIZER_HEAP 1
// The sanitizer runtimes export it; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace velk::soak {
namespace {

#if !defined(_WIN32)
// Gives -1 when the folder cannot be read to its end. Listing /proc/self/fd needs a descriptor of
// its own, which is counted too; it is there in both of two compared counts and cancels out.
int entriesOf(const char* folder) {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}
#endif

std::int64_t heapInUse() {
#if defined(VELK_SOAK_SANITIZER_HEAP)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(_WIN32)
    // Busy blocks of every heap of the process.
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    std::int64_t bytes = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        // The lock keeps other threads from changing the heap between two HeapWalk calls.
        if (!HeapLock(heaps[i])) {
            continue;
        }
        // The zeroed entry makes HeapWalk start at the heap's first block.
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                bytes += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return bytes;
#elif defined(__GLIBC__)
    return static_cast<std::int64_t>(mallinfo2().uordblks);
#else
    return -1;
#endif
}

}  // namespace

void exactHeapCountOrReexec(char** argv) {
#if defined(VELK_SOAK_SANITIZER_HEAP) && defined(__GLIBC__)
    constexpr const char* kNoStackCache = "glibc.pthread.stack_cache_size=0";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // Ends the recursion: the program run anew finds the setting in its environment and returns
    // here.
    if (tunables != nullptr && std::strstr(tunables, kNoStackCache) != nullptr) {
        return;
    }
    std::string value = tunables != nullptr && *tunables != '\0'
                            ? std::string(tunables) + ":" + kNoStackCache
                            : std::string(kNoStackCache);
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    // glibc reads its tunables at program start, hence the new run. On success execv does not
    // return.
    execv("/proc/self/exe", argv);
    // Not run anew: the count still works, and a difference it shows names its cause.
    std::fprintf(stderr, "velk_soak: could not run anew without the stack cache: %s\n",
                 std::strerror(errno));
#else
    (void)argv;
#endif
}

ProcessCounts countProcess() {
    std::thread([] {}).join();
    ProcessCounts counts;
#if defined(_WIN32)
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        // Set to 0 only once there is a snapshot, so a failed one leaves the -1 of not counted.
        // The snapshot lists the threads of the whole system, hence the test of the owner.
        counts.threads = 0;
        for (BOOL more = Thread32First(snapshot, &entry); more;
             more = Thread32Next(snapshot, &entry)) {
            counts.threads += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
        }
        CloseHandle(snapshot);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) {
        counts.handles = static_cast<int>(handles);
    }
#else
    counts.threads = entriesOf("/proc/self/task");
    counts.handles = entriesOf("/proc/self/fd");
#endif
    counts.heapBytes = heapInUse();
    return counts;
}

const char* heapCountMethod() {
#if defined(VELK_SOAK_SANITIZER_HEAP)
    return "the sanitizer allocator's bytes in use";
#elif defined(_WIN32)
    return "busy blocks of the process heaps";
#elif defined(__GLIBC__)
    return "mallinfo2 bytes in use";
#else
    return "not counted";
#endif
}

bool heapCountIsExact() {
#if defined(VELK_SOAK_SANITIZER_HEAP)
    return true;
#else
    return false;
#endif
}

bool heldOpen(const std::string& file) {
#if defined(_WIN32)
    // Exclusive opens fail while anyone holds the file.
    platform::File probe;
    return std::filesystem::exists(file) &&
           !probe.open(file.c_str(), platform::File::Mode::ReadExclusive);
#else
    std::error_code error;
    // The links under /proc/self/fd show resolved paths, so the name is resolved before comparing.
    // A file that no longer exists counts as not held.
    const std::filesystem::path target = std::filesystem::canonical(file, error);
    if (error) {
        return false;
    }
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        // A descriptor may close between the listing and this read; its empty path then matches
        // nothing.
        std::error_code ignored;
        if (std::filesystem::read_symlink(fd.path(), ignored) == target) {
            return true;
        }
    }
    return false;
#endif
}

}  // namespace velk::soak
