/*
 * Checks and reads the program's own files while turning away whatever is not a regular file. The
 * platform branches each supply readFileStart, fileErrorText and a local openForAppending;
 * canWriteFile, common to both, examines the name first and then proves it writable by really
 * opening it. Failures come back as an empty optional, or as false with a reason, and
 * std::filesystem is called in its error_code forms.
 */
#include "Brennic/core/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brennic {

#if defined(_WIN32)

std::optional<FileStart> readFileStart(const char* path, char* bytes, std::size_t capacity) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FileStart start;
    LARGE_INTEGER size{};
    // A pipe, console or device opens successfully above, so its type is tested on the handle
    // before any read could block.
    bool good = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) != 0;
    start.size = good ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    while (good && start.count < capacity) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(capacity - start.count);
        good = ReadFile(file, bytes + start.count, want, &got, nullptr) != 0;
        // Zero bytes from a successful read is the end of the file and leaves good true, so a file
        // shorter than capacity is still a result. A failed read has already cleared good.
        if (got == 0) {
            break;
        }
        start.count += got;
    }
    CloseHandle(file);
    return good ? std::optional<FileStart>(start) : std::nullopt;
}

std::string fileErrorText(int systemError) {
    const auto code = static_cast<DWORD>(systemError);
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
        return "disk full";
    }
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    // System messages usually end in a full stop and a line break: "Access is denied.\r\n" loses
    // three characters here, so that the text fits into a longer message.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        text[--length] = '\0';
    }
    // A length of 0 means the system had no text for the code, so the number itself is reported.
    return length > 0 ? std::string(text) : "system error " + std::to_string(systemError);
}

namespace {

// Opens the file for appending, creating it when missing; false with the reason otherwise.
bool openForAppending(const char* path, std::string& why) {
    std::FILE* file = std::fopen(path, "ab");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace

#else

std::optional<FileStart> readFileStart(const char* path, char* bytes, std::size_t capacity) {
    int fd;
    do {
        // Non-blocking: the open of a named pipe nobody writes returns at once.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::nullopt;
    }
    FileStart start;
    struct stat info {};
    bool good = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    start.size = good ? static_cast<std::uint64_t>(info.st_size) : 0;
    // One read may deliver less than was asked for, so reading goes on until the buffer is full or
    // the file ends. With a capacity of 64 and a 10-byte file, the first read gives 10, the second
    // 0, and count stays 10. A capacity of 0 reads nothing but still reports the size.
    while (good && start.count < capacity) {
        const ssize_t got = ::read(fd, bytes + start.count, capacity - start.count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        good = got >= 0;
        if (got <= 0) {
            break;
        }
        start.count += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return good ? std::optional<FileStart>(start) : std::nullopt;
}

std::string fileErrorText(int systemError) {
    return systemError == ENOSPC ? "disk full" : std::strerror(systemError);
}

namespace {

bool openForAppending(const char* path, std::string& why) {
    int fd;
    do {
        // Non-blocking, for a named pipe that appears between the check and the open.
        fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // With O_NONBLOCK a pipe that has no reader fails here; one that has a reader opens and is
    // turned away by the fstat below.
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        why = "not a regular file";
    }
    return regular;
}

}  // namespace

#endif

bool canWriteFile(const char* path, std::string& why) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status target = fs::status(path, error);
    // The type is looked at before error, because a missing name may set error too, and that is no
    // failure here: the open below can create the file.
    if (target.type() != fs::file_type::not_found) {
        if (error) {
            why = error.message();
            return false;
        }
        if (!fs::is_regular_file(target)) {
            why = "not a regular file";
            return false;
        }
    }
    // The name itself, also when it is a link to a file that does not exist yet.
    const bool existed = fs::exists(fs::symlink_status(path, error));
    if (!openForAppending(path, why)) {
        return false;
    }
    // Append mode leaves an existing file's contents alone, so only a name that was absent before
    // the check is removed again.
    if (!existed) {
        fs::remove(path, error);
    }
    return true;
}

}  // namespace brennic
