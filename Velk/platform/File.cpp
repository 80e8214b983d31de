#include "Velk/platform/File.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "Velk/platform/Immortal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velk::platform {
namespace {

std::atomic<bool> g_roomSet{false};
std::mutex g_roomLock;
// Read by a recorder that may still write while the process exits.
Immortal<File::WriteRoom> g_room;

// How many of size bytes at offset the test seam lets reach the file.
std::size_t roomFor(std::int64_t offset, std::size_t size) {
    std::lock_guard<std::mutex> guard(g_roomLock);
    const File::WriteRoom& room = g_room.get();
    return room && offset >= 0 ? std::min(size, room(static_cast<std::uint64_t>(offset), size))
                               : size;
}

}  // namespace

void File::setWriteRoomForTests(WriteRoom room) {
    std::lock_guard<std::mutex> guard(g_roomLock);
    g_room.get() = std::move(room);
    g_roomSet.store(static_cast<bool>(g_room.get()), std::memory_order_release);
}

bool File::write(const void* data, std::size_t size) {
    const std::size_t room =
        g_roomSet.load(std::memory_order_acquire) ? roomFor(position(), size) : size;
    if (!writeAll(static_cast<const char*>(data), room)) {
        return false;
    }
    if (room < size) {
        error_ = diskFullError;
        return false;
    }
    return true;
}

#if defined(_WIN32)

const int File::notRegularError = ERROR_INVALID_PARAMETER;
const int File::diskFullError = ERROR_DISK_FULL;

bool File::fail() {
    error_ = static_cast<int>(GetLastError());
    return false;
}

bool File::open(const char* path, Mode mode) {
    close();
    error_ = 0;
    if (path == nullptr) {
        error_ = ERROR_INVALID_PARAMETER;
        return false;
    }
    const bool create = mode == Mode::CreateShareRead;
    handle_ = CreateFileA(path, create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          create ? FILE_SHARE_READ : 0, nullptr,
                          create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!isOpen()) {
        return fail();
    }
    // A pipe or a character device opens at once here; the reads and writes would wait.
    if (GetFileType(handle_) != FILE_TYPE_DISK) {
        close();
        error_ = notRegularError;
        return false;
    }
    return true;
}

bool File::isOpen() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

void File::close() {
    if (isOpen()) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

bool File::writeAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(
            size < std::numeric_limits<DWORD>::max() ? size : std::numeric_limits<DWORD>::max());
        DWORD written = 0;
        if (!isOpen()) {
            error_ = ERROR_INVALID_HANDLE;
            return false;
        }
        if (!WriteFile(handle_, bytes, chunk, &written, nullptr)) {
            return fail();
        }
        if (written == 0) {
            error_ = diskFullError;
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

std::int64_t File::read(void* data, std::size_t size) {
    const DWORD chunk = static_cast<DWORD>(
        size < std::numeric_limits<DWORD>::max() ? size : std::numeric_limits<DWORD>::max());
    DWORD got = 0;
    if (!isOpen()) {
        error_ = ERROR_INVALID_HANDLE;
        return -1;
    }
    if (!ReadFile(handle_, data, chunk, &got, nullptr)) {
        fail();
        return -1;
    }
    return got;
}

bool File::seek(std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!isOpen()) {
        error_ = ERROR_INVALID_HANDLE;
        return false;
    }
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0 || fail();
}

bool File::truncate(std::uint64_t size) {
    return seek(size) && (SetEndOfFile(handle_) != 0 || fail());
}

std::int64_t File::position() const {
    LARGE_INTEGER none;
    none.QuadPart = 0;
    LARGE_INTEGER at;
    if (!isOpen() || !SetFilePointerEx(handle_, none, &at, FILE_CURRENT)) {
        return -1;
    }
    return at.QuadPart;
}

std::int64_t File::length() const {
    LARGE_INTEGER size;
    if (!isOpen() || !GetFileSizeEx(handle_, &size)) {
        return -1;
    }
    return size.QuadPart;
}

bool regularFileExists(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool removeFile(const char* path) {
    return path != nullptr && DeleteFileA(path) != 0;
}

#else

const int File::notRegularError = EINVAL;
const int File::diskFullError = ENOSPC;

bool File::fail() {
    error_ = errno;
    return false;
}

bool File::open(const char* path, Mode mode) {
    close();
    error_ = 0;
    if (path == nullptr) {
        error_ = EINVAL;
        return false;
    }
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
        fail();
        close();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        close();
        error_ = notRegularError;
        return false;
    }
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
    do {
        got = ::read(fd_, data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        fail();
    }
    return got;
}

bool File::seek(std::uint64_t offset) {
    if (!isOpen() || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        error_ = isOpen() ? EINVAL : EBADF;
        return false;
    }
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 || fail();
}

bool File::truncate(std::uint64_t size) {
    if (!seek(size)) {
        return false;
    }
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || fail();
}

std::int64_t File::position() const {
    return isOpen() ? ::lseek(fd_, 0, SEEK_CUR) : -1;
}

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

#endif

}  // namespace velk::platform
