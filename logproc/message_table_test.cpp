/*
 * Checks the condensed listing from end to end: logs go in as lines or as file bytes, and the
 * listing is compared line by line. Most tests run through Condense, which processes, sorts and
 * lists a fresh state, so no acting call leaks from one case to the next. Others fill the table
 * directly or read a real file, to reach the sort keys, the byte blocks and the line reader.
 */
#include "logproc/message_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/test_dir.h"
#include "common/files/text_file.h"

namespace sysopkit {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The listing's views are copied into strings, so the result outlives the state. The state must be
// sorted already.
Lines ListingOf(const LogProcState& state) {
  Lines listing;
  WriteTable(state.table, [&listing](std::string_view line) { listing.emplace_back(line); });
  return listing;
}

Lines Condense(const Lines& log) {
  LogProcState state;
  for (const std::string& line : log) ProcessLogLine(state, line);
  SortMessageTable(state.table);
  return ListingOf(state);
}

// A listing with one group reads "", "", line, "": the leading entry, the empty line that closes
// its group, the kept line, and the empty line that closes the line's own group.
struct ListingCase {
  const char* what;
  Lines log;
  Lines listing;
};

// EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the text in what
// tells which one failed.
void RunCases(const std::vector<ListingCase>& cases) {
  for (const ListingCase& c : cases) {
    EXPECT_EQ(Condense(c.log), c.listing) << c.what;
  }
}

// This line carries number 1231 wherever it is used, so the cases that reuse it differ only in the
// call added at its end.
const std::string kKt = "03/15-0934MKT 1231 delivered by phone";
const std::string kVisit = "03/15-0930C1 KB0TFC traffic";

// Each case changes what ActingCall holds when the KT line arrives. With no call yet, the blank is
// still added, hence the expected trailing blank. A visit start too short for a callsign
// overwrites the earlier call with an empty one instead of leaving it.
TEST(MessageTableTest, ActingCall) {
  RunCases({
      {"an empty log gives one empty line", {}, {""}},
      {"a KT line before any visit gets a blank and nothing else", {kKt}, {"", "", kKt + " ", ""}},
      {"a KT line in a visit gets the visit's call", {kVisit, kKt}, {"", "", kKt + " KB0TFC", ""}},
      {"the call stays after the visit ends",
       {kVisit, "03/15-0936X1 KB0TFC 6 min", "03/15-0937SY idle", kKt},
       {"", "", kKt + " KB0TFC", ""}},
      {"a later visit start takes over",
       {kVisit, "03/15-1012C1 KD0EFG (KD0EFG v1.03)", kKt},
       {"", "", kKt + " KD0EFG", ""}},
      {"a short callsign comes without its blanks",
       {"03/15-1012C1 W1AW   x", kKt},
       {"", "", kKt + " W1AW", ""}},
      {"after a sysop marker the sysop acts",
       {kVisit, "03/15-0935SY *** sysop in", kKt},
       {"", "", kKt + " sysop", ""}},
      {"a visit start with the sysop marker leaves the sysop",
       {"03/15-2300C0 *** console", kKt},
       {"", "", kKt + " sysop", ""}},
      {"a visit start after the marker takes over again",
       {"03/15-2300C0 *** console", kVisit, kKt},
       {"", "", kKt + " KB0TFC", ""}},
      {"a marker on the KT line itself counts for that line",
       {kVisit, kKt + " ***"},
       {"", "", kKt + " *** sysop", ""}},
      {"a visit start shorter than 14 bytes gives an empty call",
       {kVisit, "03/15-1012C1", kKt},
       {"", "", kKt + " ", ""}},
  });
}

// Selection and the added call are separate decisions: the MF line without a T mark asks for the
// call but is never selected, while the MS line is selected without asking. V: holds back the call
// only for MF lines. The pairs of 21 and 22 bytes pin the length test, which must be "more than
// 21" and applies to T marks, not to KT lines.
TEST(MessageTableTest, WhichLinesAndWhichGetTheCall) {
  const std::string mf = "03/15-0806MF 1232T NTSCA @NTSCA";
  const std::string mf_via = "03/15-1016MF 1237T NTSCA @NTSCA V:N6ABC";
  const std::string mf_no_mark = "03/15-0806MF 1229B ALL @ALLUS $0315_K0ZZZ";
  const std::string ms = "03/15-0807MS 1235T NTSMN @NTSMN $3457_N6ABC";
  const std::string kt_mark = "03/15-0934MKT 1231T by phone";
  const std::string visit = "03/15-0805C2 N6ABC  forward out, port 2";
  RunCases({
      {"an MF line with a T mark gets the call", {visit, mf}, {"", "", mf + " N6ABC", ""}},
      {"an MF line with a T mark and V: gets no call", {visit, mf_via}, {"", "", mf_via, ""}},
      {"an MF line without a T mark is not listed", {visit, mf_no_mark}, {""}},
      {"a T mark alone is listed without a call", {visit, ms}, {"", "", ms, ""}},
      {"a KT line with a T mark gets the call", {visit, kt_mark}, {"", "", kt_mark + " N6ABC", ""}},
      {"a KT line with V: still gets the call",
       {visit, "03/15-0934MKT 1231 V:W1AW"},
       {"", "", "03/15-0934MKT 1231 V:W1AW N6ABC", ""}},
      {"a T mark in a line of 21 bytes does not count", {visit, "03/15-0806MS 1234T 56"}, {""}},
      {"a T mark in a line of 22 bytes counts",
       {visit, "03/15-0806MS 1234T 567"},
       {"", "", "03/15-0806MS 1234T 567", ""}},
      {"an MF line of 21 bytes with a T mark is not listed",
       {visit, "03/15-0806MF 1234T 56"},
       {""}},
      {"lower-case codes select nothing",
       {visit, "03/15-0934mkt 1231 x", "03/15-0806mf 1232t NTSCA @NTSCA"},
       {""}},
      {"a KT line with an earlier KT is not listed", {visit, "KT/15-0934MKT 1231 x"}, {""}},
  });
}

TEST(MessageTableTest, OrderAndGroups) {
  // MS lines with a T mark are kept unchanged, so the tag at the end shows which input line landed
  // where. Even with a number of three digits and a tag of one letter the line has 25 bytes,
  // enough for its T mark to count.
  const auto t_line = [](std::string_view number, std::string_view tag) {
    return "03/15-0807MS " + std::string(number) + "T NTSMN " + std::string(tag);
  };
  // Lines of empty number have key 0, the value WriteTable starts from, so no empty line parts
  // them from the leading one, and none follows if they are the whole table. The literals with
  // \xe9 are split before the "1" because a hex escape would otherwise take that digit in as well.
  RunCases({
      {"numbers sort as text: 1000 before 999",
       {t_line("999", "a"), t_line("1000", "b")},
       {"", "", t_line("1000", "b"), "", t_line("999", "a"), ""}},
      {"a number that begins another comes first",
       {t_line("1234", "a"), t_line("123", "b"), t_line("12345", "c")},
       {"", "", t_line("123", "b"), "", t_line("1234", "a"), "", t_line("12345", "c"), ""}},
      {"equal numbers keep log order and share one group",
       {t_line("1231", "first"), t_line("1230", "x"), t_line("1231", "second"),
        t_line("1231", "third")},
       {"", "", t_line("1230", "x"), "", t_line("1231", "first"), t_line("1231", "second"),
        t_line("1231", "third"), ""}},
      {"bytes compare unsigned: a high byte sorts after the digits",
       {t_line("\xe9\xe9"
               "1",
               "high"),
        t_line("1231", "low")},
       {"", "", t_line("1231", "low"), "",
        t_line("\xe9\xe9"
               "1",
               "high"),
        ""}},
      {"a line of empty number joins the leading empty line's group",
       {t_line("1231", "a"), "03/15-0934MKT ", t_line("1230", "b")},
       {"", "03/15-0934MKT  ", "", t_line("1230", "b"), "", t_line("1231", "a"), ""}},
      {"only lines of empty number: one group with the leading line",
       {"03/15-0934MKT ", "03/15-0935MKT "},
       {"", "03/15-0934MKT  ", "03/15-0935MKT  "}},
      // Without a blank the number comes from column 1 ("03"); with the call
      // added it would come after the new blank ("KB0").
      {"the number is taken before the call is added",
       {kVisit, t_line("0400", "x"), "03/15-0934MKT"},
       {"", "", "03/15-0934MKT KB0TFC", "", t_line("0400", "x"), ""}},
  });
}

// Calls AddEntry directly, so the numbers can hold bytes that the log lines of the other tests do
// not. "1" and "1\0" pack to the same five bytes, 31 00 00 00 00, and only the length after them
// puts "1" first.
TEST(MessageTableTest, NumbersWithNulAndHighBytesOrderAsText) {
  // NUL bytes must not pass for the end of a shorter number.
  const std::vector<std::string> added = {
      "1\0"s, "1", "\xff\xff\xff\xff\xff", "", "\0"s, "12", "1\x01", "\0\0"s, "1", "99999"};
  // The s suffix keeps the NUL bytes; without it the string would end at the first one.
  const std::vector<std::string> sorted = {
      "", "\0"s, "\0\0"s, "1", "1", "1\0"s, "1\x01", "12", "99999", "\xff\xff\xff\xff\xff"};
  MessageTable table;
  for (std::size_t i = 0; i < added.size(); ++i)
    AddEntry(table, "line " + std::to_string(i), added[i]);
  SortMessageTable(table);
  std::vector<std::string> numbers;
  for (const MessageEntry& entry : table.entries) numbers.push_back(entry.Number());
  EXPECT_EQ(numbers, sorted);
  // The two entries of "1" in the order they were added.
  EXPECT_EQ(table.entries[3].Line(), "line 1");
  EXPECT_EQ(table.entries[4].Line(), "line 8");
  // The empty number shares the leading line's group; the rest are eight groups.
  std::vector<std::string> listing;
  WriteTable(table, [&listing](std::string_view line) { listing.emplace_back(line); });
  // That is 20 lines: the leading one, ten entries, an empty line ahead of each of the eight
  // groups, and the closing one.
  EXPECT_EQ(listing.size(), 1 + table.entries.size() + 8 + 1);
  EXPECT_EQ(listing[1], "line 3");
}

// The call " KB0TFC" takes 7 bytes, so a line of 248 bytes is the longest that keeps it whole. At
// 250 the sum is 257 and the last two letters go; at 254 just the blank fits; at 255 nothing is
// added.
TEST(MessageTableTest, LineWithTheCallIsCutTo255) {
  struct Case {
    std::size_t length;  // of the KT line
    std::string expected_end;
  };
  const std::string prefix = "03/15-0934MKT 1231 ";
  for (const Case& c : std::vector<Case>{{250, "x KB0T"},
                                         {247, "x KB0TFC"},
                                         {248, "x KB0TFC"},
                                         {249, "x KB0TF"},
                                         {254, "x "},
                                         {255, "xx"}}) {
    const std::string kt = prefix + std::string(c.length - prefix.size(), 'x');
    const Lines listing = Condense({kVisit, kt});
    // The size is asserted because listing[2] is read next.
    ASSERT_EQ(listing.size(), 4u) << c.length;
    EXPECT_EQ(listing[2].size(), std::min<std::size_t>(255, c.length + 7)) << c.length;
    EXPECT_EQ(listing[2], (kt + " KB0TFC").substr(0, 255)) << c.length;
    EXPECT_TRUE(listing[2].ends_with(c.expected_end)) << c.length;
  }
}

TEST(MessageTableTest, NoLimitOnSelectedLines) {
  // 400 lines, numbers 1399 down to 1000, two lines for each of the numbers
  // that end in 0: far more than 149, all listed in order.
  Lines log;
  // Numbers run downwards so that the sort has to reverse the groups, while each "b" line must
  // stay behind its "a" line.
  for (int n = 1399; n >= 1000; --n) {
    log.push_back("03/15-0807MS " + std::to_string(n) + "T NTSMN a");
    if (n % 10 == 0) log.push_back("03/15-0807MS " + std::to_string(n) + "T NTSMN b");
  }
  Lines expected = {""};
  for (int n = 1000; n <= 1399; ++n) {
    // This empty line closes the group before it, which for 1000 is that of the leading entry. The
    // one pushed after the loop closes 1399.
    expected.push_back("");
    expected.push_back("03/15-0807MS " + std::to_string(n) + "T NTSMN a");
    if (n % 10 == 0) expected.push_back("03/15-0807MS " + std::to_string(n) + "T NTSMN b");
  }
  expected.push_back("");
  EXPECT_EQ(Condense(log), expected);
}

TEST(MessageTableTest, EntriesStayValidAcrossBlocks) {
  // Enough long lines to fill several blocks of the table.
  LogProcState state;
  // This makes 12346 lines. The eight blocks from 4 KiB to 512 KiB hold 4095 of them and each 1
  // MiB block 4112, so the lines run on into an eleventh block.
  const std::size_t count = 3 * ((std::size_t{1} << 20) / 255) + 10;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = "03/15-0807MS " + std::to_string(10000 + i % 90000).substr(0, 5) + "T ";
    // Every line is filled to exactly 255 bytes with a letter that changes from line to line, so
    // an entry pointing at the wrong bytes shows up in its last one.
    line += std::string(255 - line.size(), static_cast<char>('a' + i % 26));
    ProcessLogLine(state, line);
  }
  ASSERT_EQ(state.table.entries.size(), count);
  EXPECT_GE(state.table.blocks.size(), 10u);
  // The table is left unsorted here, so entry i is still line i.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view line = state.table.entries[i].Line();
    ASSERT_EQ(line.size(), 255u) << i;
    EXPECT_EQ(line.back(), static_cast<char>('a' + i % 26)) << i;
  }
}

// Covers what the line reader adds to the picture: line ends, NUL bytes, the cut at 255 and the
// end at Ctrl-Z. The long line has 320 bytes in the file; it is read as 255, which leaves no room
// for the blank or the call.
TEST(MessageTableTest, ReadFromTheLogFile) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines listing;
  };
  const std::string kt = "03/15-0934MKT 1231 x";
  const std::string long_kt = kt + std::string(300, 'y');
  const std::vector<Case> cases = {
      {"the last line without a line end counts",
       kVisit + "\r\n" + kt,
       {"", "", kt + " KB0TFC", ""}},
      {"a lone LF is a byte of the line",
       kVisit + "\r\n" + kt + "\nz\r\n",
       {"", "", kt + "\nz KB0TFC", ""}},
      {"a lone CR ends a line", kVisit + "\r" + kt + "\r", {"", "", kt + " KB0TFC", ""}},
      {"NUL bytes are bytes",
       kVisit + "\r\n" + kt + "\0\0"s + "\r\n",
       {"", "", kt + "\0\0 KB0TFC"s, ""}},
      {"a long line is kept to 255 and cut again with the call",
       kVisit + "\r\n" + long_kt + "\r\n" + "03/15-0935MKT 1230 z\r\n",
       {"", "", "03/15-0935MKT 1230 z KB0TFC", "", long_kt.substr(0, 255), ""}},
      {"Ctrl-Z ends the log", kVisit + "\r\n\x1A" + kt + "\r\n", {""}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("bbs.log", c.bytes);
    TextFile log = OpenForReading("bbs.log");
    LogProcState state;
    ReadMessageTable(state, log);
    // ReadMessageTable leaves the entries in log order; the long-line case, with 1231 logged
    // before 1230, would fail without this sort.
    SortMessageTable(state.table);
    EXPECT_EQ(ListingOf(state), c.listing) << c.what;
  }
}

}  // namespace
}  // namespace sysopkit
