/*
 * Checks the packed DOS stamp, the 1980 floor and the calendar date with its weekday. Expected
 * stamps come from a separate packing by shifts, and two literal stamps pin that formula as well.
 * Inputs are local times built by LocalTime.
 */
#include "common/host/dos_time.h"

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

constexpr std::uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  // The date sits 16 bits up, so the year's shift is 9 + 16 = 25 and the month's 5 + 16 = 21.
  return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                    (hour << 11) | (minute << 5) | (second / 2));
}

TEST(DosTimeTest, PacksLocalTime) {
  struct Case {
    int y, mo, d, h, mi, s;
  };
  const Case cases[] = {
      {1980, 1, 1, 0, 0, 0},  {1995, 6, 15, 13, 45, 30},  {2023, 12, 31, 23, 59, 59},
      {2024, 2, 29, 7, 8, 9}, {2107, 12, 31, 23, 59, 58},
  };
  for (const Case& c : cases) {
    // Seconds are halved, so an odd one is lost: 59 / 2 and 58 / 2 both give 29.
    EXPECT_EQ(PackDosTime(LocalTime(c.y, c.mo, c.d, c.h, c.mi, c.s)),
              Packed(c.y, c.mo, c.d, c.h, c.mi, c.s))
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
  }
  // The exact value for one stamp, as DOS stores it.
  EXPECT_EQ(PackDosTime(LocalTime(1995, 6, 15, 13, 45, 31)), 0x1ECF6DAFu);
}

TEST(DosTimeTest, Before1980ReadsAsFirstOfJanuary1980) {
  const std::uint32_t first = Packed(1980, 1, 1, 0, 0, 0);
  EXPECT_EQ(first, 0x00210000u);
  EXPECT_EQ(PackDosTime(0), first);
  // 400 days before the epoch: a negative time must meet the same floor.
  EXPECT_EQ(PackDosTime(-86400 * 400), first);
  EXPECT_EQ(PackDosTime(LocalTime(1979, 12, 31, 23, 59, 59)), first);
  DosDate date = DateOf(LocalTime(1975, 5, 5, 12, 0, 0));
  EXPECT_EQ(date.year, 1980);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.weekday, 2);  // a Tuesday
}

TEST(DosTimeTest, DateOfGivesTheLocalDateAndWeekday) {
  struct Case {
    int y, mo, d, weekday;
  };
  const Case cases[] = {
      {1980, 1, 1, 2}, {2000, 2, 29, 2}, {2024, 2, 29, 4}, {2025, 6, 1, 0}, {2025, 5, 31, 6}};
  for (const Case& c : cases) {
    // Late in the evening, a date taken in UTC would already be the next day in zones behind UTC.
    DosDate date = DateOf(LocalTime(c.y, c.mo, c.d, 23, 30, 0));
    EXPECT_EQ(date.year, c.y) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(date.month, c.mo) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(date.day, c.d) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(date.weekday, c.weekday) << c.y << "-" << c.mo << "-" << c.d;
  }
}

TEST(DosTimeTest, SystemDateIsToday) {
  DosDate before = DateOf(std::time(nullptr));
  DosDate today = SystemDate();
  DosDate after = DateOf(std::time(nullptr));
  // When the day changes between the two readings, today may rightly match either one.
  if (before.day != after.day) GTEST_SKIP() << "midnight passed during the test";
  EXPECT_EQ(today.year, before.year);
  EXPECT_EQ(today.month, before.month);
  EXPECT_EQ(today.day, before.day);
  EXPECT_EQ(today.weekday, before.weekday);
}

}  // namespace
}  // namespace sysopkit
