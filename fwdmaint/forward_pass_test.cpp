/*
 * Feeds whole forward files, as vectors of lines, through ProcessForwardFile and compares the
 * complete output, so a wrong line, a wrong place or a missing line all fail alike. Most tests are
 * tables that RunCases walks, with Sort, Add and Delete building the change for each case. The
 * later tests check the BBS name cut from a header, then the reports an observer receives,
 * collected as text by ObserverLog. The last one uses the form that takes a source, a sink and a
 * state, to see when lines are written and what a second file finds in that state.
 */
#include "fwdmaint/forward_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sysopkit {
namespace {

using Lines = std::vector<std::string>;

// Both lists stay empty, so a sort case can show only what the pass does to a file by itself.
ForwardChange Sort() { return {Operation::kSort, {}, {}}; }
// Takes the lists by value and moves them on, so that braced lists can be written straight into a
// case. The calls come first, the BBSs that receive them second; both have the same type, so the
// compiler does not notice a swap.
ForwardChange Add(Lines calls, Lines bbs) {
  return {Operation::kAdd, std::move(calls), std::move(bbs)};
}
ForwardChange Delete(Lines calls, Lines bbs) {
  return {Operation::kDelete, std::move(calls), std::move(bbs)};
}

// One row of a table: the complete input and the complete expected output. The text in what is
// printed on a failure and is the only way to tell which row failed.
struct PassCase {
  const char* what;
  Lines in;
  ForwardChange change;
  Lines out;
};

// Uses EXPECT and not ASSERT, so one failing row does not hide the rows after it. Each row goes
// through a call of its own, and none depends on an earlier one.
void RunCases(const std::vector<PassCase>& cases) {
  for (const PassCase& c : cases) {
    EXPECT_EQ(ProcessForwardFile(c.in, c.change), c.out) << c.what;
  }
}

// In the whole subsection, the header is upper-cased and loses its trailing blanks, while head
// lines lose only the blanks. The one-character "." is dropped. "k1abc" ends the head lines and is
// kept as read, so it sorts behind "K2XYZ": a lower-case k has a higher byte value than a capital
// K. The BBS name line stands between head lines and entries.
TEST(ForwardPassTest, SubsectionLineKinds) {
  // When a file stops without an end line, its last line is held back as one and is not sorted:
  // K2A, K1A, "a1a  " gives K1A, K2A, A1A. The first entry line is the exception and stays an
  // entry. In the case with bytes that are not text, the literals are split after \x01 because a
  // hex escape would otherwise swallow the digit 1 that follows.
  RunCases({
      {"empty file", {}, Sort(), {}},
      {"a whole subsection",
       {"g  w1aw-1  ", "Connect w1aw", "+ 144.39", ".x", ".", "#note ", "@USA", "k1abc", "aa1aa",
        "k2xyz  ", "-----  "},
       Sort(),
       {"G  W1AW-1", "Connect w1aw", "+ 144.39", ".x", "#note", "@USA", "W1AW-1", "AA1AA", "K2XYZ",
        "k1abc", "-----"}},
      {"lower-case header letters",
       {"f  gb7abc", "hd", "K1A", "-", "h  n0ary", "hd", "K1A", "-"},
       Sort(),
       {"F  GB7ABC", "hd", "GB7ABC", "K1A", "-", "H  N0ARY", "hd", "N0ARY", "K1A", "-"}},
      {"the line after the header is a head line whatever it begins with",
       {"G  W1AW", "k1abc  ", "K2A", "-"},
       Sort(),
       {"G  W1AW", "k1abc", "W1AW", "K2A", "-"}},
      {"short head lines are dropped, the empty one after the header too",
       {"G  W1AW", "", "1", ".", "#ab  ", "@X", "?", "K1A", "-"},
       Sort(),
       {"G  W1AW", "#ab", "@X", "W1AW", "K1A", "-"}},
      {"a one-character line after the header is dropped",
       {"G  W1AW", "x", "K1A", "K2A", "-"},
       Sort(),
       {"G  W1AW", "W1AW", "K1A", "K2A", "-"}},
      {"a two-character line counts as read, before its blanks go",
       {"G  W1AW", "a ", "+ ", "K1A", "-"},
       Sort(),
       {"G  W1AW", "a", "+", "W1AW", "K1A", "-"}},
      {"head lines of every first character",
       {"G  W1AW", "hd", "0 x", "9 x", ".x", "+x", "?x", "@x", "#x", "K1A", "-"},
       Sort(),
       {"G  W1AW", "hd", "0 x", "9 x", ".x", "+x", "?x", "@x", "#x", "W1AW", "K1A", "-"}},
      {"an empty line ends the head lines and is a skipped first entry line",
       {"G  W1AW", "hd", "@X", "", "@Y", "k1a", "-"},
       Sort(),
       {"G  W1AW", "hd", "@X", "W1AW", "@Y", "K1A", "-"}},
      {"the first entry line is taken as read, later ones upper-cased",
       {"G  W1AW", "hd", "k1abc", "k2abc", "k1abc", "-"},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "K1ABC", "K2ABC", "k1abc", "-"}},
      {"an end line right after the header",
       {"G  W1AW", "--  ", "x"},
       Sort(),
       {"G  W1AW", "W1AW", "--", "X"}},
      {"an end line after the head lines stays as read",
       {"G  W1AW", "hd", "-- end  "},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "-- end"}},
      {"an end line after the entries is upper-cased",
       {"G  W1AW", "hd", "K1A", "-- end  "},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "K1A", "-- END"}},
      {"a header in an entry part is an entry",
       {"G  W1AW", "hd", "K1A", "gb7xx", "-"},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "GB7XX", "K1A", "-"}},
      {"two end lines in a row: the second starts a plain block",
       {"G  W1AW", "hd", "K1A", "-", "-", "g  xx", "k9", "-", "G  B", "hh", "-"},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "K1A", "-", "-", "G  XX", "K9", "-", "G  B", "hh", "B", "-"}},
      {"header only", {"g  w1aw-1  "}, Sort(), {"G  W1AW-1", "W1AW-1"}},
      {"header shorter than 4: empty BBS name line",
       {"G1", "hd", "K1A", "-"},
       Sort(),
       {"G1", "hd", "", "K1A", "-"}},
      {"running to the end: the last line takes the end line's place",
       {"G  W1AW", "hd", "K2A", "K1A", "a1a  "},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "K1A", "K2A", "A1A"}},
      {"running to the end: the last line is not deleted",
       {"G  W1AW", "hd", "K2A", "A1A", "A1A"},
       Delete({"A1A"}, {"ALL"}),
       {"G  W1AW", "hd", "W1AW", "K2A", "A1A"}},
      {"running to the end: an empty last line is written",
       {"G  W1AW", "hd", "K1A", ""},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "K1A", ""}},
      {"running to the end: the first entry line stays an entry",
       {"G  W1AW", "hd", "k1a"},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "k1a"}},
      {"running to the end among the head lines",
       {"G  W1AW", "hd", "@X  "},
       Sort(),
       {"G  W1AW", "hd", "@X", "W1AW"}},
      {"empty and blanks-only entry lines",
       {"G  W1AW", "hd", "K1A", "", "   ", "", "  ", "K2A", "-"},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "", "K1A", "K2A", "-"}},
      {"a blanks-only entry equal to an empty BBS name",
       {"G", "hd", "K1A", "   ", "-"},
       Sort(),
       {"G", "hd", "", "K1A", "-"}},
      {"tabs are not blanks",
       {"G  W1AW\t ", "hd\t", "K1A\t", "K1A", "-\t"},
       Sort(),
       {"G  W1AW\t", "hd\t", "W1AW\t", "K1A", "K1A\t", "-\t"}},
      {"bytes that are not text pass as they are",
       {"G  W\x01"
        "1",
        "h\xe4", "\xc4k", "k\x1a", "-"},
       Sort(),
       {"G  W\x01"
        "1",
        "h\xe4",
        "W\x01"
        "1",
        "K\x1a", "\xc4k", "-"}},
  });
}

// A block whose first line is no header is upper-cased line by line without sorting. Its end is a
// later line that begins with "-", or the last line of the file. Only that end line keeps its
// trailing blanks: "abc", "def  " gives "ABC", "DEF  ", while "abc  " alone is a first line and is
// trimmed.
TEST(ForwardPassTest, PlainBlockLineKinds) {
  RunCases({
      {"one plain line", {"abc  "}, Sort(), {"ABC"}},
      {"a header only as a block's first line",
       {"xyz", "g  w1aw", "k1a", "-", "junk"},
       Sort(),
       {"XYZ", "G  W1AW", "K1A", "-", "JUNK"}},
      {"empty lines are left out, blanks-only ones written empty",
       {"", "abc  ", "", "   ", "x", "-  "},
       Sort(),
       {"ABC", "", "X", "-  "}},
      {"the end line keeps its trailing blanks, also as the last line",
       {"abc", "def  "},
       Sort(),
       {"ABC", "DEF  "}},
      {"an empty last line is the end line and written", {"abc", ""}, Sort(), {"ABC", ""}},
      {"an end line beginning with a line feed is not written", {"abc", "\nxyz"}, Sort(), {"ABC"}},
      {"a line feed first is only looked at in the end line",
       {"abc", "\nxyz ", "-\n"},
       Sort(),
       {"ABC", "\nXYZ", "-\n"}},
      {"an end line beginning with a carriage return is not written",
       {"abc", "\rxyz"},
       Sort(),
       {"ABC"}},
      {"a first line beginning with - is no end line",
       {"-x ", "a", "-y"},
       Sort(),
       {"-X", "A", "-Y"}},
      {"tabs and bytes that are not text",
       {"a\t ", "\x01\xc4z", "-"},
       Sort(),
       {"A\t", "\x01\xc4Z", "-"}},
      {"a plain block is never changed",
       {"k1a", "K1A", "-"},
       Delete({"K1A"}, {"ALL"}),
       {"K1A", "K1A", "-"}},
  });
}

TEST(ForwardPassTest, LongLinesSurviveWhole) {
  // 300 characters do not fit a length held in one byte, so a cut at 255 would show up in every
  // case below. The two cases of the letter also show which lines are upper-cased: the head line
  // and the first entry keep the small x, the header, the later entry and the end line do not.
  const std::string long_text(300, 'x');
  const std::string long_upper(300, 'X');
  RunCases({
      {"in a subsection",
       {"G  W1AW " + long_text, "#" + long_text, "K" + long_text, "k" + long_text, "-" + long_text},
       Sort(),
       {"G  W1AW " + long_upper, "#" + long_text, "W1AW " + long_upper, "K" + long_upper,
        "K" + long_text, "-" + long_upper}},
      {"in a plain block",
       {"a" + long_text, "b" + long_text},
       Sort(),
       {"A" + long_upper, "B" + long_upper}},
  });
}

// The expected groups are NTS entries, digits, the rest, and the dollar entries last, each in byte
// order. A leading "!" does not decide alone: "!1X" goes with the digits and "!$X" with the
// dollars. NTS further inside does not count in "!XNTS", and "!$NTS" stays with the dollars. The
// input begins with "$Z" because digit lines would still be head lines at that point.
TEST(ForwardPassTest, EntriesAreSortedIntoTheirGroups) {
  RunCases({
      {"group order and byte order",
       {"G  GB7ABC", "hd",    "$Z",   "$A",  "1B",    "0A",    "!NTS",   "!1X", "!$X", "!A",
        "!",         "NTSCA", "W1AW", "@EU", "!XNTS", "!$NTS", "!1!NTS", "ab",  "B",   "-"},
       Sort(),
       {"G  GB7ABC", "hd",  "GB7ABC", "!1!NTS", "!NTS", "NTSCA", "!1X", "0A", "1B", "!", "!A",
        "!XNTS",     "@EU", "AB",     "B",      "W1AW", "!$NTS", "!$X", "$A", "$Z", "-"}},
      {"duplicates and trailing blanks",
       {"G  W1AW", "hd", "K1A", "K1A  ", "k1a", "K1A", "K1", "-"},
       Sort(),
       {"G  W1AW", "hd", "W1AW", "K1", "K1A", "-"}},
      {"an entry equal to the BBS name is not written among the entries",
       {"G  W1AW-1", "hd", "K1A", "W1AW-1", "W1AW-1  ", "W1AW", "-"},
       Sort(),
       {"G  W1AW-1", "hd", "W1AW-1", "K1A", "W1AW", "-"}},
      {"each subsection sorted by itself",
       {"G  A", "hd", "K2", "K1", "-", "G  B", "hd", "K1", "K0", "-"},
       Sort(),
       {"G  A", "hd", "A", "K1", "K2", "-", "G  B", "hd", "B", "K0", "K1", "-"}},
      {"the sort without heading sorts the same",
       {"G  A", "hd", "K2", "K1", "K2", "-"},
       ForwardChange{Operation::kSortWithoutHeading, {"K1"}, {"ALL"}},
       {"G  A", "hd", "A", "K1", "K2", "-"}},
  });
}

// 500 distinct entries that begin with prefix, in descending order.
Lines Entries(const std::string& prefix) {
  // Adding 1000 gives every number four digits, so byte order and number order agree: prefix "K"
  // runs from K1499 down to K1000. Without it, K10 would sort before K9.
  Lines lines;
  for (int i = 499; i >= 0; --i) lines.push_back(prefix + std::to_string(1000 + i));
  return lines;
}

// Relies on Entries being strictly descending; the reversed list is then the sorted order the pass
// must produce.
Lines Ascending(const std::string& prefix) {
  Lines lines = Entries(prefix);
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// The two arguments must be different vectors, since a vector may not insert a range of its own
// elements.
void Append(Lines& lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

TEST(ForwardPassTest, FiveHundredEntriesInEachArrayOfEachSubsectionFit) {
  // The first entry line must not begin with a digit, or the digit entries
  // would be head lines.
  Lines sub = {"G  W1AW", "hd"};
  // Puts 2500 entries in one subsection, 500 for each prefix, in an order unlike that of the
  // output.
  for (const char* prefix : {"$", "1", "NTS", "K", "!A"}) Append(sub, Entries(prefix));
  sub.push_back("-");
  Lines expected_sub = {"G  W1AW", "hd", "W1AW"};
  // Same prefixes in output order: the NTS entries come first and the dollar entries last,
  // wherever they stood in the input.
  for (const char* prefix : {"NTS", "1", "!A", "K", "$"}) Append(expected_sub, Ascending(prefix));
  expected_sub.push_back("-");

  // The same full subsection twice in one file: the second must fit and come out exactly like the
  // first, so its room may not depend on what the first one used.
  Lines in = sub;
  Append(in, sub);
  Lines expected = expected_sub;
  Append(expected, expected_sub);
  EXPECT_EQ(ProcessForwardFile(in, Sort()), expected);
}

// K0 opens the entries so that the digit lines after it are not taken for head lines. Entries("1")
// then gives 11000 to 11499, exactly 500 in the digit group.
TEST(ForwardPassTest, The501stDistinctEntryOfOneArrayStops) {
  Lines in = {"G  W1AW", "hd", "K0"};
  Append(in, Entries("1"));
  in.push_back("11000  ");  // a duplicate: still 500
  in.push_back("-");
  EXPECT_NO_THROW(ProcessForwardFile(in, Sort()));
  // An added call counts like an entry line.
  EXPECT_THROW(ProcessForwardFile(in, Add({"1X"}, {"ALL"})), ArraySizeExceeded);
  // Goes in before the end line; appended behind it, the "1" would start a plain block and never
  // reach the digit entries. It differs from 11000 to 11499 and so is number 501.
  in.insert(in.end() - 1, "1");
  EXPECT_THROW(ProcessForwardFile(in, Sort()), ArraySizeExceeded);
}

// A subsection is selected by ALL or by its complete BBS name, suffix included, and being selected
// twice still gives one copy. Added calls are sorted in with the entries read, and an equal entry
// is merged. The comparison is by bytes: K1 is added beside a first entry line "k1", which was
// kept in lower case.
TEST(ForwardPassTest, AddPasses) {
  const Lines two = {"G  W1AW-1", "hd", "K1A", "-", "G  N0ARY", "hd", "K2B", "-"};
  RunCases({
      {"ALL changes every subsection",
       two,
       Add({"K9Z", "@USA"}, {"ALL"}),
       {"G  W1AW-1", "hd", "W1AW-1", "@USA", "K1A", "K9Z", "-", "G  N0ARY", "hd", "N0ARY", "@USA",
        "K2B", "K9Z", "-"}},
      {"the BBS name with its suffix selects",
       two,
       Add({"K9Z"}, {"W1AW-1"}),
       {"G  W1AW-1", "hd", "W1AW-1", "K1A", "K9Z", "-", "G  N0ARY", "hd", "N0ARY", "K2B", "-"}},
      {"the name without its suffix selects nothing",
       two,
       Add({"K9Z"}, {"W1AW"}),
       {"G  W1AW-1", "hd", "W1AW-1", "K1A", "-", "G  N0ARY", "hd", "N0ARY", "K2B", "-"}},
      {"empty CallList",
       {"G  A", "hd", "K2", "K1", "-"},
       Add({}, {"ALL"}),
       {"G  A", "hd", "A", "K1", "K2", "-"}},
      {"empty BbsList",
       {"G  A", "hd", "K2", "K1", "-"},
       Add({"K0"}, {}),
       {"G  A", "hd", "A", "K1", "K2", "-"}},
      {"a held call, ALL and the own name: one copy",
       {"G  A", "hd", "K2", "K1", "-"},
       Add({"K1", "K1"}, {"ALL", "A"}),
       {"G  A", "hd", "A", "K1", "K2", "-"}},
      {"a call equal to the BBS name is not among the entries",
       {"G  W1AW", "hd", "K1", "-"},
       Add({"W1AW"}, {"ALL"}),
       {"G  W1AW", "hd", "W1AW", "K1", "-"}},
      {"added calls go to their groups",
       {"G  A", "hd", "K1", "-"},
       Add({"$X", "1X", "!1", "NTSX", "!NTS", "K0"}, {"ALL"}),
       {"G  A", "hd", "A", "!NTS", "NTSX", "!1", "1X", "K0", "K1", "$X", "-"}},
      {"an upper-cased call beside a lower-case first entry line",
       {"G  A", "hd", "k1", "-"},
       Add({"K1"}, {"ALL"}),
       {"G  A", "hd", "A", "K1", "k1", "-"}},
      {"a designation among the head lines is added a second time",
       {"G  A", "hd", "@USA", "K1", "-"},
       Add({"@USA"}, {"ALL"}),
       {"G  A", "hd", "@USA", "A", "@USA", "K1", "-"}},
      {"a header alone gets the added calls", {"G  A"}, Add({"K1"}, {"A"}), {"G  A", "A", "K1"}},
      {"an end line after the head lines: the added calls come before it",
       {"G  A", "hd", "-", "G  B", "-"},
       Add({"K1"}, {"ALL"}),
       {"G  A", "hd", "A", "K1", "-", "G  B", "B", "K1", "-"}},
      {"plain blocks get nothing", {"xx", "-"}, Add({"K1"}, {"ALL"}), {"XX", "-"}},
  });
}

// Deleting compares the line after upper-casing but before its trailing blanks are cut. So a later
// "k1" goes with K1, whereas "K1  " does not match, stays and is written as K1. The first entry
// line is not upper-cased, so there a "k1" stays as well.
TEST(ForwardPassTest, DeletePasses) {
  // The first subsection holds K9Z three times, once in lower case. Left unselected, the three
  // merge into one; selected, all of them must go. In the second, K9Z is the first entry line,
  // which a delete must reach too.
  const Lines two = {"G  W1AW-1", "hd",       "K1A", "K9Z", "k9z", "K9Z",
                     "-",         "G  N0ARY", "hd",  "K9Z", "K2B", "-"};
  RunCases({
      {"ALL deletes every copy everywhere",
       two,
       Delete({"K9Z"}, {"ALL"}),
       {"G  W1AW-1", "hd", "W1AW-1", "K1A", "-", "G  N0ARY", "hd", "N0ARY", "K2B", "-"}},
      {"only the selected subsection",
       two,
       Delete({"K9Z"}, {"N0ARY"}),
       {"G  W1AW-1", "hd", "W1AW-1", "K1A", "K9Z", "-", "G  N0ARY", "hd", "N0ARY", "K2B", "-"}},
      {"the name without its suffix selects nothing",
       two,
       Delete({"K1A"}, {"W1AW"}),
       {"G  W1AW-1", "hd", "W1AW-1", "K1A", "K9Z", "-", "G  N0ARY", "hd", "N0ARY", "K2B", "K9Z",
        "-"}},
      {"a lower-case first entry line stays, a later one goes",
       {"G  A", "hd", "k1", "k1", "K2", "-"},
       Delete({"K1"}, {"ALL"}),
       {"G  A", "hd", "A", "K2", "k1", "-"}},
      {"trailing blanks keep a line, which is then written without them",
       {"G  A", "hd", "K2", "K1  ", "-"},
       Delete({"K1"}, {"ALL"}),
       {"G  A", "hd", "A", "K1", "K2", "-"}},
      {"head lines, header and end line are never deleted",
       {"G  A", "@USA", "@USA", "K1", "-"},
       Delete({"@USA", "-", "G  A"}, {"ALL"}),
       {"G  A", "@USA", "@USA", "A", "K1", "-"}},
      {"empty CallList",
       {"G  A", "hd", "K2", "K1", "-"},
       Delete({}, {"ALL"}),
       {"G  A", "hd", "A", "K1", "K2", "-"}},
      {"empty BbsList",
       {"G  A", "hd", "K2", "K1", "-"},
       Delete({"K1"}, {}),
       {"G  A", "hd", "A", "K1", "K2", "-"}},
  });
}

// The name cut in place is the same name.
TEST(BbsNameFromHeaderTest, FromColumnFourToTwoAfterTheFirstDash) {
  struct Case {
    const char* header;
    const char* name;
  };
  // The name starts at the fourth character and ends two characters after the first dash of the
  // whole header. In "G  W1AW-123" the dash is the eighth character, so the name ends with the
  // tenth: W1AW-12. A dash before the name counts as well: in "G-ABC" it is the second character,
  // the name ends at the fourth, and only B is left.
  const Case cases[] = {
      {"", ""},
      {"G", ""},
      {"GXX", ""},
      {"G  W", "W"},
      {"G  W1AW", "W1AW"},
      {"G  W1AW VIA K1A", "W1AW VIA K1A"},
      {"G  W1AW-1", "W1AW-1"},
      {"G  W1AW-12", "W1AW-12"},
      {"G  W1AW-123", "W1AW-12"},
      {"G  W1AW-1 VIA X", "W1AW-1 "},
      {"G  W1AW-", "W1AW-"},
      {"G  -X", "-X"},
      {"GX-ABC", "AB"},
      {"G-ABC", "B"},
      {"G  A-B-C", "A-B-"},
      {"G  W1AW\t", "W1AW\t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BbsNameFromHeader(c.header), c.name) << c.header;
    // A copy is needed because CutToBbsName changes its argument; it is held to the same expected
    // name as the call that returns one.
    std::string in_place = c.header;
    CutToBbsName(in_place);
    EXPECT_EQ(in_place, c.name) << c.header;
  }
}

// The words the run screen shows for a phase.
std::string PhaseName(Phase phase) {
  // Has no default, so a compiler that warns about unhandled enumerators will point here when a
  // phase is added.
  switch (phase) {
    case Phase::kParsingBlanks: return "Parsing Blanks";
    case Phase::kZeroingArrays: return "Zeroing Arrays";
    case Phase::kReadingWriting: return "Reading/Writing";
    case Phase::kReadingSorting: return "Reading/Sorting";
    case Phase::kWritingSortedData: return "Writing Sorted Data";
    case Phase::kWritingToDisk: return "WRITING TO DISK";
  }
  // Reached only with a value that is none of the enumerators; without it the function would run
  // off its end.
  return "?";
}

// Records every report of the observer as one line of text.
struct ObserverLog {
  Lines events;
  // The three callbacks keep a pointer to this log, so the log must stay in place and outlive the
  // observer. The return type is auto because the observer's type includes those of the lambdas.
  auto Observer() {
    return PassObserver{
        [this](Phase phase) { events.push_back(PhaseName(phase)); },
        [this](std::string_view name, bool plain) {
          // The brackets make trailing blanks visible, which matters for a name such as "W1AW-1 "
          // and for the blank name of a plain block.
          events.push_back((plain ? "plain [" : "name [") + std::string(name) + "]");
        },
        [this](std::uint16_t count) { events.push_back("#" + std::to_string(count)); }};
  }
};

TEST(ForwardPassObserverTest, ReportsPhasesNamesAndCountsInOrder) {
  ObserverLog log;
  ProcessForwardFile({"G  W1AW-1 X", "hd", "K1A", "k2a", "-", "plain", "more", "-"},
                     Add({"K9"}, {"ALL"}), log.Observer());
  // The count of a line comes before the phases and the name that this line brings about: "#1"
  // precedes all that the header causes. A phase is reported when it changes, so nothing stands
  // between "#4" and "#5". "Writing Sorted Data" follows "#5", the end line, as the entries cannot
  // be written earlier. WRITING TO DISK does not appear, since the pass itself does not report it.
  const Lines expected = {
      "#1",
      "Zeroing Arrays",
      "Parsing Blanks",
      "name [W1AW-1 ]",
      "#2",
      "Reading/Writing",
      "Parsing Blanks",
      "#3",
      "Reading/Sorting",
      "#4",
      "#5",
      "Writing Sorted Data",
      "Parsing Blanks",
      "#6",
      "plain [         ]",
      "Reading/Writing",
      "Parsing Blanks",
      "#7",
      "#8",
  };
  EXPECT_EQ(log.events, expected);
}

TEST(ForwardPassObserverTest, EmptyMembersAreSkipped) {
  std::uint16_t last = 0;
  // NoReport fills the places of the phase and name callbacks, so an observer can listen to the
  // counter alone.
  const PassObserver only_counts{NoReport{}, NoReport{},
                                 [&](std::uint16_t count) { last = count; }};
  EXPECT_EQ(ProcessForwardFile({"G  A", "hd", "K1", "-"}, Sort(), only_counts),
            (Lines{"G  A", "hd", "A", "K1", "-"}));
  // Four lines were read although five were written: the BBS name line is added by the pass and
  // not counted.
  EXPECT_EQ(last, 4);
}

TEST(ForwardPassObserverTest, TheLineCounterHas16BitsAndWraps) {
  // One line more than twice 32768, so the counter passes its top and starts to climb again. No
  // line begins with "-", so all of it is a single plain block.
  Lines in(65537, "x");
  std::vector<std::uint16_t> counts;
  const PassObserver observer{NoReport{}, NoReport{},
                              [&](std::uint16_t count) { counts.push_back(count); }};
  ProcessForwardFile(in, Sort(), observer);
  ASSERT_EQ(counts.size(), 65537u);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[65534], 65535);
  EXPECT_EQ(counts[65535], 0);
  EXPECT_EQ(counts[65536], 1);
}

TEST(ForwardPassStreamTest, WritesAsItReadsAndStartsEachFileAfresh) {
  // The source hands out lines one at a time and notes how many lines were
  // written when each was asked for.
  const Lines first = {"plain1", "plain2", "plain3", "-", "G  A", "hd", "K2", "K1", "-"};
  // Shared by both functions of the source: the read moves it forward, the end test compares it
  // with the length of the current file.
  std::size_t next = 0;
  Lines out;
  std::vector<std::size_t> written_at_read;
  // A pointer, so that the same source can be turned to the second file later without being built
  // again.
  const Lines* file = &first;
  const LineSource source{[&] { return next >= file->size(); },
                          [&](std::string& line) {
                            // Noted before the line is handed over, so the number shows what was
                            // already written when the pass asked for more.
                            written_at_read.push_back(out.size());
                            line = (*file)[next++];
                          }};
  // Stores a copy of the text, since a view is not to be relied on once the call is over.
  const LineSink sink{[&](std::string_view line) { out.emplace_back(line); }};
  auto state = std::make_unique<ForwardPassState>();
  ObserverLog log;
  const auto observer = log.Observer();

  ProcessForwardFile(*state, Sort(), source, sink, observer);
  EXPECT_EQ(out, (Lines{"PLAIN1", "PLAIN2", "PLAIN3", "-", "G  A", "hd", "A", "K1", "K2", "-"}));
  // Plain lines and head lines are written before the next line is asked for, hence 0 to 6. The
  // number then stays at 6 for K2, K1 and the end line: the entries, and the BBS name line before
  // them, wait until the end line has been read.
  EXPECT_EQ(written_at_read, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 6, 6}));
  EXPECT_EQ(state->line_counter, 9);

  // The same state for the next file: counter from 0, first phase reported
  // although it was the last one of the previous file, no entries left over.
  const Lines second = {"G  B", "hd", "K3", "-"};
  // The source must be turned to the new file and its position set back together; with the old
  // position of 9 it would report the end at once.
  file = &second;
  next = 0;
  out.clear();
  log.events.clear();
  ProcessForwardFile(*state, Sort(), source, sink, observer);
  EXPECT_EQ(out, (Lines{"G  B", "hd", "B", "K3", "-"}));
  // Guards the two fixed indexes that follow.
  ASSERT_GE(log.events.size(), 2u);
  EXPECT_EQ(log.events[0], "#1");
  EXPECT_EQ(log.events[1], "Zeroing Arrays");
  // A counter carried over from the first file would stand at 13, that is 9 + 4.
  EXPECT_EQ(state->line_counter, 4);
}

}  // namespace
}  // namespace sysopkit
