/*
 * Formats single fields of the local time as text and serves the clock calls of CHusb_IO with
 * them. Each call goes through writeNow, which reads the clock afresh and passes the result to the
 * formatter. No moment is shared between calls, so two fields fetched one after the other may
 * belong to different seconds.
 */
#include "Velk/sound/ClockFields.h"

#include <cstdio>

#include "Velk/Velk.h"

namespace velk::sound {

void writeClockField(const std::tm& t, ClockField field, char* out) {
    int value = 0;
    switch (field) {
        case ClockField::Year:
            // Four digits whatever the year, so that exactly 5 bytes are written.
            std::snprintf(out, 5, "%04u", static_cast<unsigned>(t.tm_year + 1900) % 10000u);
            return;
        case ClockField::Month:
            // tm_mon counts from 0, so January is written as 01.
            value = t.tm_mon + 1;
            break;
        case ClockField::Day:
            value = t.tm_mday;
            break;
        case ClockField::Hour:
            value = t.tm_hour;
            break;
        case ClockField::Minute:
            value = t.tm_min;
            break;
        case ClockField::Second:
            // A leap second shows as 59, keeping to two digits of 00-59.
            value = t.tm_sec < 60 ? t.tm_sec : 59;
            break;
    }
    // The modulo keeps the number to two digits, so the text and its zero byte fit the 3 bytes.
    std::snprintf(out, 3, "%02u", static_cast<unsigned>(value) % 100u);
}

std::tm localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
#if defined(_WIN32)
    // The two platforms take these arguments in opposite order.
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    return t;
}

}  // namespace velk::sound

using velk::sound::ClockField;

namespace {

int writeNow(ClockField field, char* out) {
    // A null buffer is skipped, and the result is still 1.
    if (out != nullptr) {
        velk::sound::writeClockField(velk::sound::localTimeNow(), field, out);
    }
    return 1;
}

}  // namespace

int CHusb_IO::GetYear(char* out) {
    return writeNow(ClockField::Year, out);
}

int CHusb_IO::GetMoth(char* out) {
    return writeNow(ClockField::Month, out);
}

int CHusb_IO::GetDay(char* out) {
    return writeNow(ClockField::Day, out);
}

int CHusb_IO::GetHour(char* out) {
    return writeNow(ClockField::Hour, out);
}

int CHusb_IO::GetMin(char* out) {
    return writeNow(ClockField::Minute, out);
}

int CHusb_IO::GetSec(char* out) {
    return writeNow(ClockField::Second, out);
}
