// File time stamps and the system date in DOS form, in local time. A time
// before 1980 reads as 1 January 1980, 00:00:00.
#pragma once

#include <cstdint>
#include <ctime>

namespace sysopkit {

// The packed DOS time stamp: date in the high 16 bits (year-1980 << 9,
// month << 5, day), time in the low 16 bits (hour << 11, minute << 5,
// second / 2).
std::uint32_t PackDosTime(std::time_t t);

struct DosDate {
  int year;     // 1980 to 2107
  int month;    // 1 to 12
  int day;      // 1 to 31
  int weekday;  // 0 Sunday to 6 Saturday
};

// Today's date.
DosDate SystemDate();

// The date part of a time (for tests and callers that have a time already).
DosDate DateOf(std::time_t t);

}  // namespace sysopkit
