// The watcher worker: tells the user, once per loss, that a box's connection was lost.
#include <cstdio>

#include "Velk/platform/Clock.h"
#include "Velk/platform/Notice.h"
#include "Velk/transport/ConnectionNotice.h"
#include "Velk/transport/Workers.h"

namespace velk::transport {
namespace {

// Code page 936. In English: "QX(n): the connection is abnormal! / Or: please quit the
// application first, then unplug the USB connector. / Or: the USB connector makes poor
// contact."
constexpr char kNoticeFormat[] =
    "          QX(%d)\xC1\xAC\xBD\xD3\xB2\xBB\xD5\xFD\xB3\xA3!\n"
    "\xBB\xF2\xC7\xEB\xCF\xC8\xCD\xCB\xB3\xF6\xD3\xA6\xD3\xC3\xB3\xCC\xD0\xF2\xBA\xF3\xA3\xAC"
    "\xD4\xD9\xB0\xCE\xB3\xF6"
    "USB\xBD\xD3\xCD\xB7\xA1\xA3\n"
    "        \xBB\xF2"
    "USB\xC1\xB4\xBD\xD3\xCD\xB7\xBD\xD3\xB4\xA5\xB2\xBB\xC1\xBC\xA1\xA3";

}  // namespace

std::string connectionNoticeText(int device) {
    char text[sizeof kNoticeFormat + 16];
    std::snprintf(text, sizeof text, kNoticeFormat, device + 1);
    return text;
}

void dropStreamingMark(DeviceSlot& s) {
    s.linkNotice.fetch_and(~(kLinkNoticePending | kLinkStreamingMark));
}

void watcherWorker(int device) {
    DeviceSlot& s = *findSlot(device);
    while (keepRunning(s.watcher)) {
        {
            // A close wakes the watcher rather than waiting out its turn.
            std::unique_lock<std::mutex> lock(s.workerWake.lock);
            if (platform::Clock::sleepUnlessWoken(500, s.workerWake.cv, lock,
                                                  [&] { return !keepRunning(s.watcher); })) {
                break;
            }
        }
        bool show = false;
        whileOwner(s.watcher, [&] {
            // Taken in one step, so that a loss the reader marks meanwhile waits for the next
            // turn rather than being dropped. A loss under a recording's streaming mark is the
            // recording's: its stop reports it.
            const std::uint32_t notice = s.linkNotice.fetch_and(~kLinkNoticePending);
            show = (notice & kLinkNoticePending) != 0 && (notice & kLinkStreamingMark) == 0;
        });
        if (show) {
            // Blocks this thread only, until the user closes the box.
            platform::showNotice(connectionNoticeText(device));
        }
    }
    workerEnded(s, s.watcher, s.watcherAlive);
}

}  // namespace velk::transport
