// The sound workers' files on POSIX systems.
#include "Velk/platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace velk::platform {

const int File::notRegularError = EINVAL;
const int File::diskFullError = ENOSPC;

// Reads errno, so it must run before any other call that could change it; the false result lets
// callers return it directly.
bool File::fail() {
    error_ = errno;
    return false;
}

bool File::openNamed(const char* path, Mode mode) {
    // Without O_NONBLOCK, opening a pipe that nobody has open at the other end waits for ever;
    // a terminal must not become the process's own. The file is emptied only once it is known
    // to be a regular one.
    const bool create = mode == Mode::CreateShareRead;
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    do {
        fd_ = ::open(path, flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (!isOpen()) {
        return fail();
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        // The error is recorded before close, which could overwrite errno.
        fail();
        close();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        close();
        error_ = notRegularError;
        return false;
    }
    // O_NONBLOCK was wanted for the open alone, so it is cleared for the transfers. Truncation
    // comes last: if the flags cannot be changed, an existing file keeps its contents.
    const int status = ::fcntl(fd_, F_GETFL);
    if (status < 0 || ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (create && ::ftruncate(fd_, 0) != 0)) {
        fail();
        close();
        return false;
    }
    return true;
}

bool File::isOpen() const {
    return fd_ >= 0;
}

void File::close() {
    if (isOpen()) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool File::writeAll(const char* bytes, std::size_t size) {
    // One call may take only part of the data. If 4 of 10 bytes go, the next pass offers the
    // remaining 6 from bytes + 4. With size 0 the result is true even when no file is held.
    while (size > 0) {
        if (!isOpen()) {
            error_ = EBADF;
            return false;
        }
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return fail();
        }
        // No progress without an error would repeat for ever, so it is reported as a full disk.
        if (written == 0) {
            error_ = diskFullError;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::int64_t File::read(void* data, std::size_t size) {
    if (!isOpen()) {
        error_ = EBADF;
        return -1;
    }
    ssize_t got;
    // Only an interrupted call is repeated; a short count goes back to the caller as it is.
    do {
        got = ::read(fd_, data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        fail();
    }
    return got;
}

bool File::seek(std::uint64_t offset) {
    // off_t is signed: a larger offset would not survive the cast below, so it is refused first.
    if (!isOpen() || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        error_ = isOpen() ? EINVAL : EBADF;
        return false;
    }
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 || fail();
}

bool File::truncate(std::uint64_t size) {
    // Seek checks the descriptor and the range, and leaves the position at the new end, which
    // ftruncate alone would not move. The next write therefore continues there.
    if (!seek(size)) {
        return false;
    }
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || fail();
}

// A result of -1 makes roomFor let the whole write through, so that writeAll meets and reports the
// real error.
std::int64_t File::position() const {
    return isOpen() ? ::lseek(fd_, 0, SEEK_CUR) : -1;
}

// Failure shows only in the result; error_ keeps its earlier value.
std::int64_t File::length() const {
    struct stat info {};
    if (!isOpen() || ::fstat(fd_, &info) != 0) {
        return -1;
    }
    return info.st_size;
}

bool regularFileExists(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool removeFile(const char* path) {
    return path != nullptr && ::unlink(path) == 0;
}

}  // namespace velk::platform
