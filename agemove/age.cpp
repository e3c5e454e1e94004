/*
 * Unpacks a file's date and reduces dates to day numbers for the age test, with no shared state
 * between calls.
 */
#include "agemove/age.h"

#include <limits>

#include "common/host/command_line.h"

namespace sysopkit {

Date FileDateOf(std::uint32_t packed_time) {
  const std::uint32_t date = packed_time >> 16;
  // The fields are not validated, so month can come out as 0 to 15; 0x1443 gives 1990, 2, 3.
  return Date{1980 + static_cast<int>((date >> 9) & 0x7F), static_cast<int>((date >> 5) & 0x0F),
              static_cast<int>(date & 0x1F)};
}

std::int64_t DayNumber(Date date) {
  return std::int64_t{365} * date.year + std::int64_t{30} * date.month + date.day;
}

bool IsOld(Date file, Date today, std::int16_t month_count) {
  // With today 1990 3 15 and a count of 1, 1990 2 14 gives 74 + 30 < 105 within the year.
  return DayNumber(file) + std::int64_t{30} * month_count < DayNumber(today);
}

std::optional<std::int16_t> ParseMonthCount(std::string_view text) {
  const NumberResult number = TextToNumber(text);
  // The range is checked before the cast, which would turn 65537 into 1.
  if (number.error_position != 0 || number.value < std::numeric_limits<std::int16_t>::min() ||
      number.value > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(number.value);
}

std::string DateText(Date date) {
  return std::to_string(date.year) + " " + std::to_string(date.month) + " " +
         std::to_string(date.day);
}

std::string DatesText(Date today, Date file) { return DateText(today) + "      " + DateText(file); }

}  // namespace sysopkit
