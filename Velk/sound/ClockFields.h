// The fields of the local date and time as the clock functions GetYear ... GetSec write them.
#pragma once

#include <ctime>

namespace velk::sound {

enum class ClockField { Year, Month, Day, Hour, Minute, Second };

// Writes one field of t as decimal digits and a zero byte: the year with 4 digits (5 bytes),
// the others with 2, a leading zero included (3 bytes).
void writeClockField(const std::tm& t, ClockField field, char* out);

// The local time now.
std::tm localTimeNow();

}  // namespace velk::sound
