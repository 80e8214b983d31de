// The program's own files (the device-number file, the recording's name before the library
// takes it) as regular files only: a named pipe or a device of the same name would block the
// program in its open or read, and is no file of the program's anyway. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brennic {

struct FileStart {
    std::size_t count = 0;   // bytes read into the caller's buffer
    std::uint64_t size = 0;  // the whole file's size
};

// Reads up to capacity bytes from the start of the regular file at path; nothing when the
// path names no regular file or the file cannot be opened or read.
std::optional<FileStart> readFileStart(const char* path, char* bytes, std::size_t capacity);

// True when a regular file can be written at path: one that exists, or a name where one can
// be created. The file system is left as it was. Otherwise why gets the system's reason.
bool canWriteFile(const char* path, std::string& why);

// The system's reason for a failed file operation, from its error number (errno; GetLastError
// on Windows): "disk full" for a full disk, else the system's own text.
std::string fileErrorText(int systemError);

}  // namespace brennic
