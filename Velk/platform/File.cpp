#include "Velk/platform/File.h"

#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velk::platform {

#if defined(_WIN32)

bool File::open(const char* path, Mode mode) {
    close();
    if (path == nullptr) {
        return false;
    }
    const bool create = mode == Mode::CreateShareRead;
    handle_ = CreateFileA(path, create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          create ? FILE_SHARE_READ : 0, nullptr,
                          create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return isOpen();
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

bool File::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(
            size < std::numeric_limits<DWORD>::max() ? size : std::numeric_limits<DWORD>::max());
        DWORD written = 0;
        if (!isOpen() || !WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) {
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
    if (!isOpen() || !ReadFile(handle_, data, chunk, &got, nullptr)) {
        return -1;
    }
    return got;
}

bool File::seek(std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return isOpen() && SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t File::length() const {
    LARGE_INTEGER size;
    if (!isOpen() || !GetFileSizeEx(handle_, &size)) {
        return -1;
    }
    return size.QuadPart;
}

bool pathExists(const char* path) {
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

#else

bool File::open(const char* path, Mode mode) {
    close();
    if (path == nullptr) {
        return false;
    }
    const int flags = mode == Mode::CreateShareRead ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC
                                                    : O_RDONLY | O_CLOEXEC;
    do {
        fd_ = ::open(path, flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    return isOpen();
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

bool File::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (!isOpen()) {
            return false;
        }
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::int64_t File::read(void* data, std::size_t size) {
    if (!isOpen()) {
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fd_, data, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool File::seek(std::uint64_t offset) {
    return isOpen() && offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t File::length() const {
    struct stat info {};
    if (!isOpen() || ::fstat(fd_, &info) != 0) {
        return -1;
    }
    return info.st_size;
}

bool pathExists(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0;
}

#endif

}  // namespace velk::platform
