#include "common/host/dos_time.h"

namespace sysopkit {

namespace {

// The local broken-down time of t, held to the range a DOS time stamp can
// show: before 1980 gives 1 January 1980 00:00:00, after 2107 the last
// second of 2107.
std::tm DosRange(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    tm = std::tm{};
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_wday = 2;  // 1 January 1980 was a Tuesday
  } else if (tm.tm_year > 207) {
    tm = std::tm{};
    tm.tm_year = 207;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    tm.tm_wday = 6;  // 31 December 2107 is a Saturday
  }
  return tm;
}

}  // namespace

std::uint32_t PackDosTime(std::time_t t) {
  std::tm tm = DosRange(t);
  int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second shows as :58
  std::uint32_t date =
      static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  std::uint32_t time =
      static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (second / 2));
  return (date << 16) | time;
}

DosDate DateOf(std::time_t t) {
  std::tm tm = DosRange(t);
  return DosDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

DosDate SystemDate() { return DateOf(std::time(nullptr)); }

}  // namespace sysopkit
