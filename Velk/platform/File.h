// Files of the sound workers: one job's file, created or opened with the sharing the job needs,
// read, written and positioned by byte offset. Names are narrow strings, passed to the system
// as they are. Only regular files are sound files: a pipe, a device or a folder of that name is
// a file that cannot be opened, since a worker that opened one could wait in it for ever (a
// pipe nobody writes or reads) and hold its device's commands behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

    // False when the file cannot be created or opened, or the name is no regular file (which
    // is then neither emptied nor waited for); a file held before is closed first.
    bool open(const char* path, Mode mode);
    bool isOpen() const;
    // Releases the file; harmless when none is held.
    void close();

    // Writes all size bytes at the current position; false when any of them could not be
    // written (a full disk, a file size limit, an I/O error). The bytes before the failure may
    // have reached the file.
    bool write(const void* data, std::size_t size);
    // Reads up to size bytes; the count read, 0 at the end of the file, -1 on an error.
    std::int64_t read(void* data, std::size_t size);
    // Moves to an offset from the start; past the end is allowed (a read there finds nothing).
    bool seek(std::uint64_t offset);
    // Cuts the file to size bytes. Shortening a file needs no space, so it works on a full disk.
    bool truncate(std::uint64_t size);
    // The length of the file, or -1 when it cannot be had.
    std::int64_t length() const;

    // The system's code for the last failure of this file (errno, GetLastError on Windows);
    // 0 while none has failed. A name that is no regular file, or no name, gives
    // notRegularError (the system's code for an invalid argument).
    int error() const { return error_; }
    static const int notRegularError;
    // What a full disk gives (ENOSPC, ERROR_DISK_FULL on Windows).
    static const int diskFullError;

    // Test seam standing for a disk that fills: asked before every write with the file offset
    // and size of the write, it gives how many of its bytes still fit. The write stores those
    // and, when they are fewer, fails as on a full disk. An empty function removes it.
    using WriteRoom = std::function<std::size_t(std::uint64_t offset, std::size_t size)>;
    static void setWriteRoomForTests(WriteRoom room);

private:
    // The system's part of open: path is not null and no file is held.
    bool openNamed(const char* path, Mode mode);
    bool fail();
    std::int64_t position() const;
    bool writeAll(const char* bytes, std::size_t size);

#if defined(_WIN32)
    void* handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
    int fd_ = -1;
#endif
    int error_ = 0;
};

// Whether the path names a regular file (or a link to one). Opens nothing.
bool regularFileExists(const char* path);

// Removes the file of that name; false when it cannot.
bool removeFile(const char* path);

}  // namespace velk::platform
