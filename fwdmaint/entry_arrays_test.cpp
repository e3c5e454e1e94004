#include "fwdmaint/entry_arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace sysopkit {
namespace {

std::vector<std::string> Contents(EntryArray& array) {
  SortEntries(array);
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < array.ordered; ++i) entries.push_back(EntryAt(array, i));
  return entries;
}

std::vector<std::string> Written(EntryArrays& arrays, std::string_view bbs_name) {
  std::vector<std::string> lines;
  WriteEntryGroups(arrays, bbs_name, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Five arrays of 500 strings each: kept off the stack.
struct EntryArraysTest : ::testing::Test {
  std::unique_ptr<EntryArrays> arrays = std::make_unique<EntryArrays>();
};

TEST_F(EntryArraysTest, InsertSortedKeepsByteOrderWithoutDuplicates) {
  struct Case {
    const char* bbs_name;
    std::vector<std::string> inserted;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {"B", "A", "a", "AB", "A", "0"}, {"0", "A", "AB", "B", "a"}},
      // Bytes compare unsigned: C4h sorts after "z".
      {"", {"\xC4X", "zz", "Z"}, {"Z", "zz", "\xC4X"}},
      {"", {"A  ", "A", "A "}, {"A"}},
      {"", {"A", "A  "}, {"A"}},
      // A tab is not a blank.
      {"", {"A\t", "A"}, {"A", "A\t"}},
      {"", {"   ", "  ", " "}, {""}},
      // Long entries are stored whole and compared whole.
      {"",
       {"@GBR.EU.WORLD", "@GBR.EU.W", "@GBR.EU.WORLDX"},
       {"@GBR.EU.W", "@GBR.EU.WORLD", "@GBR.EU.WORLDX"}},
      // The BBS name is refused, but not by the first insertion of an empty array.
      {"W1AW", {"K1A", "W1AW", "W1AW  "}, {"K1A"}},
      {"W1AW", {"W1AW", "K1A"}, {"K1A", "W1AW"}},
      {"W1AW", {"W1AW ", "W1AW"}, {"W1AW"}},
  };
  for (const Case& c : cases) {
    EntryArray& array = arrays->PlainArray;
    EmptyEntries(array);
    for (const std::string& entry : c.inserted) InsertSorted(array, entry, c.bbs_name);
    EXPECT_EQ(Contents(array), c.expected) << "first inserted: " << c.inserted.front();
  }
}

// Many entries that share their first 8 bytes or differ only after them,
// hold NUL and high bytes, or are prefixes of one another: the order and the
// duplicates are those of a std::set of the same strings.
TEST_F(EntryArraysTest, InsertSortedAgreesWithASetOnAwkwardEntries) {
  const std::string stems[] = {"",
                               "A",
                               "AB",
                               "ABCDEFGH",
                               "ABCDEFG",
                               "ABCDEFGHI",
                               "ABCDEFGH\x01",
                               std::string("AB\0", 3),
                               std::string("AB\0\0", 4),
                               "\xFF\xFF",
                               "\x80",
                               "ABCDEFGG\xFF"};
  std::vector<std::string> inserted;
  std::set<std::string> expected;
  std::mt19937 random(12345);
  const char tails[] = {'\0', 'A', 'Z', '\xE0'};
  for (int n = 0; n < 5000 && expected.size() < kEntryArraySize - 20; ++n) {
    std::string entry = stems[random() % std::size(stems)];
    for (std::size_t i = random() % 4; i > 0; --i) entry += tails[random() % std::size(tails)];
    inserted.push_back(entry);
    expected.insert(entry);
  }
  ASSERT_GT(expected.size(), 400u);
  EntryArray& array = arrays->PlainArray;
  EmptyEntries(array);
  for (const std::string& entry : inserted) InsertSorted(array, entry, "NOBBS");
  EXPECT_EQ(Contents(array), std::vector<std::string>(expected.begin(), expected.end()));
}

TEST_F(EntryArraysTest, EmptyingReusesTheSlotsWithoutOldEntries) {
  for (const char* entry : {"K1ABCDEFGHIJKLMNOP", "A1A", "Z9Z"}) PlaceEntry(*arrays, entry, "X");
  PlaceEntry(*arrays, "1A", "X");
  EmptyEntryArrays(*arrays);
  EXPECT_EQ(Written(*arrays, "X"), std::vector<std::string>{"X"});
  for (const char* entry : {"M1M", "B2B"}) PlaceEntry(*arrays, entry, "X");
  EXPECT_EQ(Written(*arrays, "X"), (std::vector<std::string>{"X", "B2B", "M1M"}));
}

TEST_F(EntryArraysTest, FirstCharactersSelectTheArray) {
  struct Case {
    const char* entry;
    EntryArray EntryArrays::*array;
  };
  const Case cases[] = {
      {"$X", &EntryArrays::DollarArray},    {"$1", &EntryArrays::DollarArray},
      {"$!NTS", &EntryArrays::DollarArray}, {"0A", &EntryArrays::DigitArray},
      {"9", &EntryArrays::DigitArray},      {"!NTS", &EntryArrays::BangArray},
      {"!$", &EntryArrays::BangArray},      {"!", &EntryArrays::BangArray},
      {"NTS", &EntryArrays::NtsArray},      {"NTSCA", &EntryArrays::NtsArray},
      {"NT", &EntryArrays::PlainArray},     {"nts1", &EntryArrays::PlainArray},
      {" NTS", &EntryArrays::PlainArray},   {"", &EntryArrays::PlainArray},
      {"@USA", &EntryArrays::PlainArray},   {"W1AW", &EntryArrays::PlainArray},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(&ArrayFor(*arrays, c.entry), &(arrays.get()->*c.array)) << c.entry;
  }
}

TEST_F(EntryArraysTest, PlaceEntryKeepsTheBbsNameOutOfThePlainEntries) {
  struct Case {
    const char* bbs_name;
    std::vector<std::string> placed;
    std::vector<std::string> expected;  // as written, BBS name line first
  };
  const Case cases[] = {
      // Refused by PlaceEntry itself, even in an empty array.
      {"W1AW", {"W1AW"}, {"W1AW"}},
      {"W1AW", {"W1AW", "K1A"}, {"W1AW", "K1A"}},
      // With trailing blanks it passes PlaceEntry; an empty array then takes it.
      {"W1AW", {"W1AW  "}, {"W1AW", "W1AW"}},
      {"W1AW", {"K1A", "W1AW  "}, {"W1AW", "K1A"}},
      // Other arrays: only InsertSorted's test, which the empty array skips.
      {"1AB", {"1AB", "0X"}, {"1AB", "0X", "1AB"}},
      {"1AB", {"0X", "1AB"}, {"1AB", "0X"}},
      // An empty name refuses a blanks-only entry once the array holds one.
      {"", {"K1A", "   "}, {"", "K1A"}},
      {"", {"   ", "K1A"}, {"", "", "K1A"}},
  };
  for (const Case& c : cases) {
    EmptyEntryArrays(*arrays);
    for (const std::string& entry : c.placed) PlaceEntry(*arrays, entry, c.bbs_name);
    EXPECT_EQ(Written(*arrays, c.bbs_name), c.expected)
        << "name " << c.bbs_name << ", first placed " << c.placed.front();
  }
}

TEST_F(EntryArraysTest, GroupsFollowTheirOrderAndBangEntriesTheirSecondCharacter) {
  const char* placed[] = {"$Z",    "$A",   "1B",  "0A",    "!NTS",  "!1X",    "!$X", "!A", "!",
                          "NTSCA", "W1AW", "@EU", "!XNTS", "!$NTS", "!1!NTS", "NTS", "!9"};
  for (const char* entry : placed) PlaceEntry(*arrays, entry, "GB7ABC");
  const std::vector<std::string> expected = {
      "GB7ABC", "!1!NTS", "!NTS",   // contain "!NTS"
      "NTS",    "NTSCA",            // NTS entries
      "!1X",    "!9",               // "!" and a digit
      "0A",     "1B",               // digit entries
      "!",      "!A",     "!XNTS",  // other "!" entries
      "@EU",    "W1AW",             // plain entries
      "!$NTS",  "!$X",              // "!" and "$"
      "$A",     "$Z",               // dollar entries
  };
  EXPECT_EQ(Written(*arrays, "GB7ABC"), expected);
}

TEST_F(EntryArraysTest, EmptyArraysWriteOnlyTheBbsNameLine) {
  EXPECT_EQ(Written(*arrays, "W1AW-1"), std::vector<std::string>{"W1AW-1"});
  EXPECT_EQ(Written(*arrays, ""), std::vector<std::string>{""});
}

TEST_F(EntryArraysTest, EachArrayHolds500AndStopsAtThe501stDistinctEntry) {
  const char* prefixes[] = {"$", "1", "!", "NTS", "K"};
  for (const char* prefix : prefixes) {
    for (int i = 0; i < 500; ++i) {
      PlaceEntry(*arrays, prefix + std::to_string(1000 + i), "X");
    }
  }
  for (const char* prefix : prefixes) {
    EntryArray& array = ArrayFor(*arrays, prefix);
    EXPECT_EQ(array.count, 500u) << prefix;
    // A duplicate of a held entry is no new entry.
    EXPECT_NO_THROW(PlaceEntry(*arrays, prefix + std::string("1499  "), "X")) << prefix;
    EXPECT_THROW(PlaceEntry(*arrays, prefix + std::string("0"), "X"), ArraySizeExceeded) << prefix;
  }
  EXPECT_STREQ(ArraySizeExceeded().what(), "Array Size Exceeded Error");
}

// Repeats take slots until the array is sorted; they must neither stop it
// early nor let a 501st distinct entry in.
TEST_F(EntryArraysTest, RepeatsBeyond500SlotsAreNoEntriesOfTheirOwn) {
  EntryArray& array = arrays->PlainArray;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 499; ++i) InsertSorted(array, "K" + std::to_string(1000 + i), "X");
  }
  EXPECT_NO_THROW(InsertSorted(array, "A1", "X"));  // the 500th
  for (int i = 0; i < 600; ++i) {
    EXPECT_NO_THROW(InsertSorted(array, i % 2 ? "A1" : "K1498 ", "X")) << i;
  }
  EXPECT_THROW(InsertSorted(array, "K0", "X"), ArraySizeExceeded);
  std::vector<std::string> expected = {"A1"};
  for (int i = 0; i < 499; ++i) expected.push_back("K" + std::to_string(1000 + i));
  EXPECT_EQ(Contents(array), expected);
}

}  // namespace
}  // namespace sysopkit
