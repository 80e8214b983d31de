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
