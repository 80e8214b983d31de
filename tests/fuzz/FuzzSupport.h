// What the fuzz targets share: a check that stops the run with the input that broke it, and a
// file that holds the input for the readers that take a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velk::fuzz {

// A failed check is a crash for libFuzzer, which then keeps the input that caused it.
inline void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// One file in memory for the whole run, rewritten with each input and opened anew by its path
// like any file: nothing is left on disk, and parallel runs do not meet.
class InputFile {
public:
    InputFile(const char* name) : fd_(memfd_create(name, 0)) {
        require(fd_ >= 0);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& path() const { return path_; }
    void hold(const std::uint8_t* data, std::size_t size) {
        require(ftruncate(fd_, 0) == 0);
        require(size == 0 || pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size));
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace velk::fuzz
