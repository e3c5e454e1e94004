#include "agemove/age.h"

#include <gtest/gtest.h>

namespace sysopkit {
namespace {

std::string Show(Date d) { return DateText(d); }

TEST(AgeTest, DayNumberCountsThirtyDayMonthsAndPlainYears) {
  struct Case {
    Date date;
    std::int64_t number;
  };
  const Case cases[] = {
      {{1990, 2, 14}, 365 * 1990 + 74},   {{1990, 3, 15}, 365 * 1990 + 105},
      {{1991, 1, 10}, 365 * 1991 + 40},   {{1990, 1, 31}, 365 * 1990 + 61},
      {{1990, 2, 1}, 365 * 1990 + 61},    {{1980, 1, 1}, 365 * 1980 + 31},
      {{2107, 12, 31}, 365 * 2107 + 391},
  };
  for (const Case& c : cases) EXPECT_EQ(DayNumber(c.date), c.number) << Show(c.date);
}

TEST(AgeTest, OldWhenTheFileIsMoreThanTheCountOfMonthsBehindToday) {
  struct Case {
    Date today;
    std::int16_t months;
    Date file;
    bool old;
  };
  const Case cases[] = {
      // One month before 15 March 1990: the 14th is behind, the 15th level.
      {{1990, 3, 15}, 1, {1990, 2, 14}, true},
      {{1990, 3, 15}, 1, {1990, 2, 15}, false},
      {{1990, 3, 15}, 1, {1990, 3, 1}, false},
      // Across the turn of a year.
      {{1991, 1, 10}, 1, {1990, 12, 10}, true},
      {{1991, 1, 10}, 1, {1990, 12, 15}, false},
      // Twelve months of 30 days are 360 days, not a year.
      {{1991, 1, 10}, 12, {1990, 1, 14}, true},
      {{1991, 1, 10}, 12, {1990, 1, 15}, false},
      // A count of 0: anything before today, but not today or later.
      {{1990, 3, 15}, 0, {1990, 3, 14}, true},
      {{1990, 3, 15}, 0, {1990, 3, 15}, false},
      {{1990, 3, 15}, 0, {1990, 3, 16}, false},
      // The 31st and the next 1st share a day number, either way round.
      {{1990, 2, 1}, 0, {1990, 1, 31}, false},
      {{1990, 1, 31}, 0, {1990, 2, 1}, false},
      {{1990, 2, 2}, 0, {1990, 1, 31}, true},
      // A negative count: old unless at least 30 days ahead of today.
      {{1990, 3, 15}, -1, {1990, 3, 15}, true},
      {{1990, 3, 15}, -1, {1990, 4, 14}, true},
      {{1990, 3, 15}, -1, {1990, 4, 15}, false},
      // The ends of the 16-bit range stay exact.
      {{2107, 12, 31}, 32767, {1980, 1, 1}, false},
      {{1980, 1, 1}, -32768, {2107, 12, 31}, true},
      {{2107, 12, 31}, 1535, {1980, 1, 1}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOld(c.file, c.today, c.months), c.old)
        << "today " << Show(c.today) << ", months " << c.months << ", file " << Show(c.file);
  }
}

TEST(AgeTest, FileDateIsTheDateHalfOfThePackedTimeStamp) {
  struct Case {
    std::uint32_t packed;
    Date date;
  };
  const Case cases[] = {
      {0x14430000u | 0xFFFFu, {1990, 2, 3}},  // the time of day plays no part
      {0x00210000u, {1980, 1, 1}},
      {0xFF9F0000u, {2107, 12, 31}},
      {0x16310000u, {1991, 1, 17}},
  };
  for (const Case& c : cases) {
    Date got = FileDateOf(c.packed);
    EXPECT_EQ(Show(got), Show(c.date)) << std::hex << c.packed;
  }
}

TEST(AgeTest, ParseMonthCountTakesSigned16BitWholeNumbers) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  const Case cases[] = {
      {"1", 1},    {"+5", 5},   {"-1", -1},  {"0", 0},         {"-0", 0},          {"007", 7},
      {" 12", 12}, {"$10", 16}, {"-$1", -1}, {"32767", 32767}, {"-32768", -32768}, {"$7FFF", 32767},
  };
  for (const Case& c : cases) {
    std::optional<std::int16_t> got = ParseMonthCount(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.value) << c.text;
  }
}

TEST(AgeTest, ParseMonthCountRefusesOtherTexts) {
  const char* const texts[] = {"",      "abc",   "1x",    "1.5",   "+",           "-",
                               "$",     "$G",    "1 ",    "32768", "-32769",      "$8000",
                               "$FFFF", "70000", "65537", "12a",   "99999999999", "- 1"};
  for (const char* text : texts)
    EXPECT_FALSE(ParseMonthCount(text).has_value()) << '"' << text << '"';
}

TEST(AgeTest, DatesTextShowsTodayThenTheFilesDate) {
  EXPECT_EQ(DatesText({1990, 5, 17}, {1990, 2, 3}), "1990 5 17      1990 2 3");
  EXPECT_EQ(DatesText({2024, 12, 31}, {1980, 1, 1}), "2024 12 31      1980 1 1");
}

}  // namespace
}  // namespace sysopkit
