#pragma once
// A recorded line signal, read through libsndfile in blocks of 16-bit samples, one channel.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Brennic/analyze/Report.h"

namespace brennic::analyze {

class SoundFile {
public:
    // Opens and checks the file. On failure returns nullptr and puts a one-line reason into
    // error: missing, empty, not WAV, not 8000 Hz, cut short, or holding no sound at all.
    static std::unique_ptr<SoundFile> open(const std::string& path, std::string& error);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    const FileFacts& facts() const { return facts_; }

    // The next samples, at most the block size, mixed down to one channel; empty at the end.
    // A read error ends the stream early and is left in readError().
    std::span<const std::int16_t> next();
    const std::string& readError() const { return readError_; }

    static constexpr int kSampleRate = 8000;
    static constexpr int kBlockFrames = 8000;

private:
    struct Handle;
    SoundFile() = default;

    std::unique_ptr<Handle> handle_;
    FileFacts facts_;
    std::size_t blockFrames_ = 0;  // kBlockFrames, or the whole sound when it is shorter
    std::vector<std::int16_t> interleaved_;
    std::vector<std::int16_t> mono_;
    std::string readError_;
};

}  // namespace brennic::analyze
