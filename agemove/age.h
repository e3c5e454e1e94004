// The age of a dated file, as agemove measures it.
//
// Age is a plain day count in which every month has 30 days and every year
// 365, taken from the date half of a file's packed DOS time stamp and from the
// system date; the time of day is not used. Everything here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sysopkit {

// A calendar date: the full year (1990), month 1 to 12, day 1 to 31.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The date half of a packed DOS time stamp: year = 1980 + bits 31 to 25,
// month = bits 24 to 21, day = bits 20 to 16.
Date FileDateOf(std::uint32_t packed_time);

// 365 x year + 30 x month + day, so the 31st of a month and the 1st of the
// next share one number.
std::int64_t DayNumber(Date date);

// True when the file is older than month_count months of 30 days:
// DayNumber(file) + 30 x month_count < DayNumber(today). Equal is not old; a
// negative count widens the test.
bool IsOld(Date file, Date today, std::int16_t month_count);

// The month count of the second parameter: a whole number as the command
// line converts it (blanks before it, a sign, decimal or "$" hexadecimal)
// within the signed 16-bit range; nothing for any other text.
std::optional<std::int16_t> ParseMonthCount(std::string_view text);

// "1990 5 17": year, month and day in decimal, single blanks between.
std::string DateText(Date date);

// The dates of a file's line: today, six blanks, the file's date.
std::string DatesText(Date today, Date file);

}  // namespace sysopkit
