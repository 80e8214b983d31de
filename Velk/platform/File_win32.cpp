// The sound workers' files on Windows.
#include "Velk/platform/File.h"

#include <windows.h>

#include <limits>

namespace velk::platform {

const int File::notRegularError = ERROR_INVALID_PARAMETER;
const int File::diskFullError = ERROR_DISK_FULL;

// Must directly follow the failed call, since a later system call may replace the thread's last
// error.
bool File::fail() {
    error_ = static_cast<int>(GetLastError());
    return false;
}

bool File::openNamed(const char* path, Mode mode) {
    const bool create = mode == Mode::CreateShareRead;
    // Share mode 0 refuses other opens while this handle lives, and this open fails if the file is
    // already in use elsewhere. CREATE_ALWAYS empties an existing file; OPEN_EXISTING fails when
    // there is none.
    handle_ = CreateFileA(path, create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          create ? FILE_SHARE_READ : 0, nullptr,
                          create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!isOpen()) {
        return fail();
    }
    // A pipe or a character device opens at once here; the reads and writes would wait.
    if (GetFileType(handle_) != FILE_TYPE_DISK) {
        // The handle is released here so that a failed open leaves no file held.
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
        // The reset makes a second close, such as the destructor's, do nothing.
        handle_ = INVALID_HANDLE_VALUE;
    }
}

bool File::writeAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so larger blocks go in pieces: 5368709120 bytes go as
        // 4294967295 and then 1073741825, if each call takes its whole chunk.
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
        // A successful call that stored nothing would keep the loop turning for ever, so it ends
        // as a full disk.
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
    // There is a single ReadFile call, so a larger request is cut to the 32-bit limit and the
    // caller must go by the count returned. At the end of the file the call succeeds with 0.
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
    // An offset beyond the signed 64-bit range has become negative by now, and the system refuses
    // it.
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0 || fail();
}

bool File::truncate(std::uint64_t size) {
    // SetEndOfFile cuts at the current position, so the seek has to come first. Whichever step
    // fails has already set error_.
    return seek(size) && (SetEndOfFile(handle_) != 0 || fail());
}

std::int64_t File::position() const {
    LARGE_INTEGER none;
    none.QuadPart = 0;
    LARGE_INTEGER at;
    // A move by 0 bytes from the current position changes nothing and reports where the file
    // stands.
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
    // Deletion fails while a File holds the name open, as openNamed does not share delete access.
    return path != nullptr && DeleteFileA(path) != 0;
}

}  // namespace velk::platform
