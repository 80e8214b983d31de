// A ring of N atomic entries between the thread that fills it and the one that takes from it.
// Its write and read indexes are the slot's own fields (dtmfIn and dtmfOut, toneIn and toneOut),
// which the library resets on open and the tests read; the ring is handed them at each push
// and take.
//
// Pushing never refuses: a writer that laps the reader overwrites the oldest entries, and when
// its index comes round to the read index the ring reads as empty, the lapped entries lost. A
// ring with more than one writer needs its writers kept apart by the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>

namespace velk::transport {

template <typename T, std::size_t N>
class Ring {
public:
    // Stores the values from the write index on, then moves the index past them all at once, so
    // that the reading side never takes a value whose companions are not stored yet.
    template <typename Index, std::size_t K>
    void push(std::atomic<Index>& in, const T (&values)[K]) {
        static_assert(N - 1 <= std::numeric_limits<Index>::max() && K <= N);
        const Index at = in.load();
        for (std::size_t i = 0; i < K; ++i) {
            entries_[after(at, i)].store(values[i]);
        }
        in.store(after(at, K));
    }

    // Takes the K oldest values into values; false, with values untouched, when the read index
    // is at the write index. The entries are read before the read index moves past them: the
    // writer stores before it advances, so what lies between the two indexes is written.
    template <typename Index, std::size_t K>
    bool take(std::atomic<Index>& out, const std::atomic<Index>& in, T (&values)[K]) {
        static_assert(N - 1 <= std::numeric_limits<Index>::max() && K <= N);
        const Index at = out.load();
        if (at == in.load()) {
            return false;
        }
        for (std::size_t i = 0; i < K; ++i) {
            values[i] = entries_[after(at, i)].load();
        }
        out.store(after(at, K));
        return true;
    }

    std::atomic<T>& operator[](std::size_t at) { return entries_[at]; }
    const std::atomic<T>& operator[](std::size_t at) const { return entries_[at]; }

private:
    template <typename Index>
    static Index after(Index at, std::size_t steps) {
        return static_cast<Index>((at + steps) % N);
    }

    std::atomic<T> entries_[N] = {};
};

}  // namespace velk::transport
