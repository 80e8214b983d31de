// What the process holds, counted from the system's side: threads, open handles or file
// descriptors, and heap bytes in use.
#pragma once

#include <cstdint>
#include <string>

namespace velk::soak {

struct ProcessCounts {
    int threads = -1;
    int handles = -1;
    // Bytes the allocator has handed out and not had back; -1 where it cannot be counted.
    std::int64_t heapBytes = -1;
};

// Call first in main. Where the heap count is exact and the C library keeps the stacks of ended
// threads for reuse (glibc), runs the program anew with that cache turned off: each cached
// stack keeps its thread's TLS vector allocated, and how many are cached when a count is taken
// depends on the order in which threads happened to end, so two counts with nothing leaked
// could differ by a few hundred bytes.
void exactHeapCountOrReexec(char** argv);

// Counts what the process holds once every thread that has ended is fully gone: a thread
// started and joined first makes the C library release the stacks of the threads before it.
ProcessCounts countProcess();
// How the heap is counted on this build, for the figures.
const char* heapCountMethod();
// Whether the count is the allocator's exact bytes in use (the sanitizer builds). Elsewhere the
// allocator's own per-thread caches and arenas move it by a few kilobytes between two counts,
// with nothing leaked: the figure is shown, not checked.
bool heapCountIsExact();

// Whether this process holds the file open.
bool heldOpen(const std::string& file);

}  // namespace velk::soak
