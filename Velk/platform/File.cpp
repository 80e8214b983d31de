// What the sound workers' files do alike on every system: an open that first lets go of the
// file held before, and the test seam of a filling disk in front of every write. The system's
// calls are in File_win32.cpp and File_posix.cpp.
#include "Velk/platform/File.h"

#include <algorithm>
#include <atomic>

#include "Velk/platform/Immortal.h"
#include "Velk/platform/Mutex.h"

namespace velk::platform {
namespace {

std::atomic<bool> g_roomSet{false};
Mutex g_roomLock;
// Read by a recorder that may still write while the process exits.
Immortal<File::WriteRoom> g_room VELK_GUARDED_BY(g_roomLock);

// How many of size bytes at offset the test seam lets reach the file.
std::size_t roomFor(std::int64_t offset, std::size_t size) {
    MutexLock guard(g_roomLock);
    const File::WriteRoom& room = g_room.get();
    return room && offset >= 0 ? std::min(size, room(static_cast<std::uint64_t>(offset), size))
                               : size;
}

}  // namespace

void File::setWriteRoomForTests(WriteRoom room) {
    MutexLock guard(g_roomLock);
    g_room.get() = std::move(room);
    g_roomSet.store(static_cast<bool>(g_room.get()), std::memory_order_release);
}

bool File::open(const char* path, Mode mode) {
    close();
    error_ = 0;
    if (path == nullptr) {
        error_ = notRegularError;
        return false;
    }
    return openNamed(path, mode);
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

}  // namespace velk::platform
