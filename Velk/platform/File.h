// Files of the sound workers: one job's file, created or opened with the sharing the job needs,
// read, written and positioned by byte offset. Names are narrow strings, passed to the system
// as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::platform {

class File {
public:
    enum class Mode {
        // Created anew (an existing file of that name is emptied), for reading and writing;
        // other processes may read it meanwhile but not write it (Windows; POSIX has no
        // sharing modes).
        CreateShareRead,
        // An existing file, for reading only, shared with nobody (Windows; POSIX has no
        // sharing modes).
        ReadExclusive,
    };

    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // False when the file cannot be created or opened; a file held before is closed first.
    bool open(const char* path, Mode mode);
    bool isOpen() const;
    // Releases the file; harmless when none is held.
    void close();

    // Writes all size bytes at the current position; false when any of them could not be
    // written (a full disk, a file size limit, an I/O error).
    bool write(const void* data, std::size_t size);
    // Reads up to size bytes; the count read, 0 at the end of the file, -1 on an error.
    std::int64_t read(void* data, std::size_t size);
    // Moves to an offset from the start; past the end is allowed (a read there finds nothing).
    bool seek(std::uint64_t offset);
    // The length of the file, or -1 when it cannot be had.
    std::int64_t length() const;

private:
#if defined(_WIN32)
    void* handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
    int fd_ = -1;
#endif
};

// Whether status information for the path can be had from the file system: a file or folder
// of that name exists. Opens nothing.
bool pathExists(const char* path);

}  // namespace velk::platform
