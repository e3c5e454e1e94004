// fwdmaint run as built: its screens on the emulated terminal, its passes
// over forward files, its stops, and its keys from a pipe.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/replace/rewrite.h"
#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kFwdmaint = ProgramPath("fwdmaint");

constexpr std::string_view kPressAnyKey = "Press any key...";
constexpr std::string_view kPickAnOption = "Pick an Option by Pressing indicated Key.";
constexpr std::string_view kPatternPrompt =
    "Enter global filename that will call all your fwding files.";

// A forward file of one subsection whose entries fill every kind of group.
const std::string kUnsortedA = Crlf({
    "ga w1aaa-1",
    "@ w1aaa.ma",
    "K2BBB  ",
    "$abc",
    "w1zzz",
    "1234",
    "!nts",
    "nts5",
    "k2bbb",
    "w1aaa-1",
    "-----",
});
const std::string kSortedA = Crlf({
    "GA W1AAA-1",
    "@ w1aaa.ma",
    "W1AAA-1",
    "!NTS",
    "NTS5",
    "1234",
    "K2BBB",
    "W1ZZZ",
    "$ABC",
    "-----",
});
// kSortedA after adding N0NEW and 9ZZ.
const std::string kAddedA = Crlf({
    "GA W1AAA-1",
    "@ w1aaa.ma",
    "W1AAA-1",
    "!NTS",
    "NTS5",
    "1234",
    "9ZZ",
    "K2BBB",
    "N0NEW",
    "W1ZZZ",
    "$ABC",
    "-----",
});

// A plain block, then a subsection.
const std::string kUnsortedB = Crlf({
    "plain line one  ",
    "-",
    "fb k9abc",
    "+k9abc.nj",
    "VE3XX",
    "AA1A",
    "@allus",
    "-------",
});
const std::string kSortedB = Crlf({
    "PLAIN LINE ONE",
    "-",
    "FB K9ABC",
    "+k9abc.nj",
    "K9ABC",
    "@ALLUS",
    "AA1A",
    "VE3XX",
    "-------",
});
const std::string kAddedB = Crlf({
    "PLAIN LINE ONE",
    "-",
    "FB K9ABC",
    "+k9abc.nj",
    "K9ABC",
    "9ZZ",
    "@ALLUS",
    "AA1A",
    "N0NEW",
    "VE3XX",
    "-------",
});

// Two subsections holding the same entries.
const std::string kUnsortedD = Crlf({
    "GA W1AAA-1",
    "@W1AAA",
    "K1XX",
    "AA1A",
    "-",
    "GB W2BBB",
    "@W2BBB",
    "K1XX",
    "aa1a",
    "-",
});
const std::string kSortedD = Crlf({
    "GA W1AAA-1",
    "@W1AAA",
    "W1AAA-1",
    "AA1A",
    "K1XX",
    "-",
    "GB W2BBB",
    "@W2BBB",
    "W2BBB",
    "AA1A",
    "K1XX",
    "-",
});
// kSortedD with AA1A deleted from the subsection of W1AAA-1 only.
const std::string kDeletedD = Crlf({
    "GA W1AAA-1",
    "@W1AAA",
    "W1AAA-1",
    "K1XX",
    "-",
    "GB W2BBB",
    "@W2BBB",
    "W2BBB",
    "AA1A",
    "K1XX",
    "-",
});

// The start of kBigFile, all that precedes its entries.
const std::string kBigFileHead = Crlf({"GB W1AAA", "W1ABC"});

// A subsection whose 501 distinct digit entries overflow their array: after
// the header, the line after it and one plain entry, the 501st digit entry
// is line 504 of the file.
std::string BigFile() {
  std::string bytes = kBigFileHead + Crlf({"K1XYZ"});
  for (int n = 1000; n <= 1500; ++n) bytes += std::to_string(n) + "\r\n";
  return bytes + Crlf({"-"});
}

constexpr std::string_view kArraySizeExceeded = "Array Size Exceeded Error";

struct FwdmaintRun : testing::Test {
  ScopedTempDir dir;

  TerminalRun Start(std::vector<std::string> args = {}) {
    return StartOnTerminal(kFwdmaint, {.args = std::move(args), .cwd = dir.path});
  }
};

// Waits for the end of the title (its three pauses), presses a key and waits
// for the menu.
testing::AssertionResult PassTitle(TerminalRun& run) {
  testing::AssertionResult title = WaitForText(run, kPressAnyKey);
  if (!title) return title;
  TypeKeys(run, " ");
  return WaitForTextAt(run, 18, 24, kPickAnOption);
}

bool IsBlockGlyph(const std::string& cell) {
  return cell == "\u2588" || cell == "\u2580" || cell == "\u2584" || cell == "\u258C" ||
         cell == "\u2590";
}

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST_F(FwdmaintRun, TitleScreenShowsTheArtTheDateAndThePrompt) {
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForText(run, kPressAnyKey));

  struct {
    int first_row, last_row, first_column, last_column;
  } const blocks[] = {{1, 7, 20, 50}, {9, 13, 10, 62}, {15, 20, 25, 48}};
  for (const auto& block : blocks) {
    for (int row = block.first_row; row <= block.last_row; ++row) {
      int full_blocks = 0;
      for (int column = 1; column <= kScreenColumns; ++column) {
        const std::string cell = CellText(run, column, row);
        if (cell == " ") continue;
        EXPECT_TRUE(column >= block.first_column && column <= block.last_column)
            << "art outside its columns at (" << column << ", " << row << ")\n"
            << ScreenDump(run);
        EXPECT_TRUE(IsBlockGlyph(cell)) << "(" << column << ", " << row << ") holds " << cell;
        EXPECT_TRUE(IsBold(run, column, row)) << "(" << column << ", " << row << ")";
        if (cell == "\u2588") ++full_blocks;
      }
      EXPECT_GT(full_blocks, 0) << "row " << row << "\n" << ScreenDump(run);
    }
  }
  for (int row : {8, 14, 21, 25}) EXPECT_EQ(RowText(run, row), "") << "row " << row;

  const std::string credit = RowText(run, 22);
  EXPECT_NE(CellText(run, 1, 22), " ");
  EXPECT_NE(credit.find("sysopkit"), std::string::npos) << credit;
  // A line that reaches column 80 may have run on into row 23, where the date
  // would cover the rest of it: the whole credit line ends before.
  EXPECT_LT(credit.size(), 80u) << "the credit line does not fit in row 22: " << credit;
  EXPECT_TRUE(NoneBold(run, 1, 22, static_cast<int>(credit.size())));

  EXPECT_EQ(RowText(run, 23), "September 29, 1988");
  EXPECT_TRUE(NoneBold(run, 1, 23, 18));

  // Row 24: the version line from column 1, straight after it 28 blanks, then
  // the prompt in high intensity.
  const std::string row24 = RowText(run, 24);
  ASSERT_GE(row24.size(), kPressAnyKey.size() + 29) << row24;
  ASSERT_TRUE(row24.ends_with(kPressAnyKey)) << row24;
  const int prompt_column = static_cast<int>(row24.size() - kPressAnyKey.size()) + 1;
  const std::string version = row24.substr(0, static_cast<std::size_t>(prompt_column - 1 - 28));
  EXPECT_EQ(row24.substr(version.size(), 28), std::string(28, ' ')) << row24;
  EXPECT_NE(version.front(), ' ') << row24;
  EXPECT_NE(version.back(), ' ') << row24;
  for (const char* named : {"3", "4", "5.xx"}) {
    EXPECT_NE(version.find(named), std::string::npos) << version << " lacks " << named;
  }
  EXPECT_TRUE(NoneBold(run, 1, 24, static_cast<int>(version.size())));
  EXPECT_TRUE(AllBold(run, prompt_column, 24, static_cast<int>(kPressAnyKey.size())))
      << ScreenDump(run);

  TypeKeys(run, "q");  // read and discarded: the menu follows
  ASSERT_TRUE(WaitForTextAt(run, 18, 24, kPickAnOption));
  TypeKeys(run, "q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

TEST_F(FwdmaintRun, MenuStandsAtItsPlacesAndAnUnknownKeyDrawsItAgain) {
  TerminalRun run = Start();
  ASSERT_TRUE(PassTitle(run));

  struct {
    int column, row;
    std::string text;
  } const texts[] = {
      {35, 5, "MENU"},           {23, 6, std::string(29, '-')},
      {23, 7, "(a)  Add Calls"}, {23, 8, "(d)  Delete Calls"},
      {23, 9, "(s)  Sort only"}, {23, 10, "(q)  Quit - Return to DOS"},
  };
  for (const auto& t : texts) {
    const std::string indent(static_cast<std::size_t>(t.column - 1), ' ');
    EXPECT_EQ(RowText(run, t.row), indent + t.text) << "row " << t.row;
    EXPECT_TRUE(NoneBold(run, t.column, t.row, static_cast<int>(t.text.size()))) << t.text;
  }
  EXPECT_EQ(RowText(run, 24), std::string(17, ' ') + std::string(kPickAnOption));
  EXPECT_TRUE(AllBold(run, 18, 24, static_cast<int>(kPickAnOption.size()))) << ScreenDump(run);
  for (int row : {1, 2, 3, 4, 11, 12, 20, 21, 22, 23, 25}) {
    EXPECT_EQ(RowText(run, row), "") << "row " << row << "\n" << ScreenDump(run);
  }

  // An unknown key starts nothing: the next key is again a menu choice, here
  // a sort pass whose prompt stands on the cleared screen, with nothing typed.
  TypeKeys(run, "x");
  TypeKeys(run, "s");
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, kPatternPrompt));
  EXPECT_EQ(RowText(run, 2), "") << ScreenDump(run);
  EXPECT_EQ(RowText(run, 5), "") << ScreenDump(run);
  EXPECT_EQ(RowText(run, 24), "") << ScreenDump(run);

  // An empty pattern matches nothing: straight back to the menu.
  TypeKeys(run, "\r");
  ASSERT_TRUE(WaitForTextAt(run, 18, 24, kPickAnOption));
  ASSERT_TRUE(WaitForTextAt(run, 35, 5, "MENU"));
  TypeKeys(run, "Q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(RowText(run, row), "") << "row " << row;
}

TEST_F(FwdmaintRun, EntryScreensOfAddAndDelete) {
  struct {
    const char* key;
    const char* first;
    const char* fourth;
  } const cases[] = {
      {"a", "What callsigns or @designations would you like to add?",
       "after each one ---- No call will end this routine"},
      {"D", "What callsigns or @designations would you like to delete?",
       "after each one --- No call will end this routine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TerminalRun run = Start();
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, c.key);
    ASSERT_TRUE(WaitForTextAt(run, 1, 1, c.first));
    EXPECT_EQ(RowText(run, 1), c.first);
    EXPECT_EQ(RowText(run, 2), "");
    EXPECT_EQ(RowText(run, 3), "The program can handle up to 15 at a time.  Press <ENTER>");
    EXPECT_EQ(RowText(run, 4), c.fourth);
    EXPECT_EQ(RowText(run, 5), "") << ScreenDump(run);

    TypeKeys(run, "w1aw\r");
    ASSERT_TRUE(WaitForTextAt(run, 1, 5, "w1aw"));
    TypeKeys(run, "\r");
    ASSERT_TRUE(
        WaitForTextAt(run, 1, 9, "What BBSs will get this change?  Enter ALL if this should"));
    EXPECT_EQ(RowText(run, 5), "w1aw");
    for (int row : {6, 7, 8}) EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
    EXPECT_EQ(RowText(run, 10), "be added to all stations you forward to.  Press <ENTER>");
    EXPECT_EQ(RowText(run, 11), "after each one --- No BBS will end this routine");

    TypeKeys(run, "all\r\r");
    ASSERT_TRUE(WaitForTextAt(run, 1, 14, kPatternPrompt));
    EXPECT_EQ(RowText(run, 12), "all");
    EXPECT_EQ(RowText(run, 13), "");

    TypeKeys(run, "nothing.*\r");
    ASSERT_TRUE(WaitForTextAt(run, 18, 24, kPickAnOption));
    TypeKeys(run, "q");
    ASSERT_TRUE(WaitForExitCode(run, 0));
  }
}

// Fifteen entries fill each list's column; a sixteenth line is dropped. The
// run stops on the full array, so its screen stays to be read.
TEST_F(FwdmaintRun, FifteenCallsAndBbssStandInTheirColumns) {
  struct {
    const char* key;
    const char* heading;
    const char* bbs_word;  // in column 69, above the BBSs
  } const cases[] = {{"a", "Adding     To ", "To "}, {"d", "Deleting   From ", "From "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    WriteFileBytes("big.fwd", BigFile());
    std::vector<std::string> calls, bbss;
    std::string keys = c.key;
    for (int i = 0; i < 16; ++i) {
      // The first is cut to 9 characters.
      const std::string call =
          i == 0 ? "abcdefghijkl" : "w" + std::to_string(i % 10) + "c" + char('a' + i);
      calls.push_back(call);
      keys += call + "\r";
    }
    keys += "\r";
    for (int i = 0; i < 16; ++i) {
      const std::string bbs = "bbs" + std::to_string(i + 1) + "-" + std::to_string(i % 10);
      bbss.push_back(bbs);
      keys += bbs + "\r";
    }
    keys += "\r";

    TerminalRun run = Start({"big.fwd"});
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, keys);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    ASSERT_EQ(TextAt(run, 33, 23, 25), kArraySizeExceeded) << ScreenDump(run);

    EXPECT_EQ(TextAt(run, 58, 2, 16), Padded(c.heading, 16)) << ScreenDump(run);
    EXPECT_EQ(TextAt(run, 69, 2, static_cast<int>(std::strlen(c.bbs_word))), c.bbs_word);
    EXPECT_EQ(TextAt(run, 58, 3, 20), std::string(19, '-') + " ") << ScreenDump(run);
    for (int i = 0; i < 15; ++i) {
      std::string call = calls[static_cast<std::size_t>(i)].substr(0, 9);
      std::string bbs = bbss[static_cast<std::size_t>(i)];
      for (char& ch : call) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (char& ch : bbs) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(TextAt(run, 58, 4 + i, 11), Padded(call, 11)) << "row " << 4 + i;
      EXPECT_EQ(TextAt(run, 69, 4 + i, 10), Padded(bbs, 10)) << "row " << 4 + i;
    }
    EXPECT_EQ(TextAt(run, 58, 19, 21), std::string(21, ' ')) << ScreenDump(run);
    EXPECT_EQ(ReadFileBytes("big.fwd"), BigFile());
  }
}

TEST_F(FwdmaintRun, RunScreenHoldsTheFrameAndTheStatusFields) {
  struct {
    const char* key;
    const char* heading;
  } const cases[] = {{"s", "Sorting "}, {"B", "        "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    WriteFileBytes("big.fwd", BigFile());
    TerminalRun run = Start({"big.fwd"});
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, c.key);
    ASSERT_TRUE(WaitForExitCode(run, 0));

    EXPECT_EQ(CellText(run, 1, 1), "\u2554");
    EXPECT_EQ(CellText(run, 79, 1), "\u2557");
    EXPECT_EQ(CellText(run, 1, 24), "\u255A");
    EXPECT_EQ(CellText(run, 79, 24), "\u255D");
    std::string bars;
    for (int i = 0; i < 77; ++i) bars += "\u2550";
    EXPECT_EQ(TextAt(run, 2, 1, 77), bars);
    EXPECT_EQ(TextAt(run, 2, 24, 77), bars);
    for (int row = 2; row <= 23; ++row) {
      EXPECT_EQ(CellText(run, 1, row), "\u2551") << "row " << row;
      EXPECT_EQ(CellText(run, 79, row), "\u2551") << "row " << row;
      EXPECT_EQ(CellText(run, 80, row), " ") << "row " << row;
    }
    EXPECT_EQ(RowText(run, 25), "");

    EXPECT_EQ(TextAt(run, 58, 2, 16), Padded(c.heading, 16)) << ScreenDump(run);
    EXPECT_EQ(TextAt(run, 58, 3, 19), std::string(19, ' ')) << ScreenDump(run);
    EXPECT_EQ(TextAt(run, 26, 9, 26), "Rewriting big.fwd" + std::string(9, ' ')) << ScreenDump(run);
    EXPECT_EQ(TextAt(run, 26, 11, 24), "BBS SubSection W1AAA    ") << ScreenDump(run);
    EXPECT_EQ(TextAt(run, 26, 13, 22), "Processing Line Number");
    EXPECT_EQ(TextAt(run, 35, 14, 4), " 504") << ScreenDump(run);
    // The phase at the stop: the entries were being read.
    EXPECT_EQ(TextAt(run, 2, 22, 76),
              std::string(44, ' ') + "Reading/Sorting" + std::string(17, ' '))
        << ScreenDump(run);
    EXPECT_EQ(TextAt(run, 33, 23, 25), kArraySizeExceeded) << ScreenDump(run);
    EXPECT_TRUE(NoneBold(run, 26, 9, 26));
    EXPECT_TRUE(NoneBold(run, 2, 22, 76));
  }
}

// A lone LF is an ordinary byte of a line: in the subsection line it shows
// as its glyph and the run screen stays where it is.
TEST_F(FwdmaintRun, ALoneLineFeedInASubsectionHeaderStaysOnItsRow) {
  std::string big = BigFile();
  big.replace(0, kBigFileHead.size(), Crlf({"GB W1\nA\nB-1", "W1ABC"}));
  WriteFileBytes("big.fwd", big);
  TerminalRun run = Start({"big.fwd"});
  ASSERT_TRUE(PassTitle(run));
  TypeKeys(run, "s");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(TextAt(run, 26, 11, 27), "BBS SubSection W1\u25D9A\u25D9B-1    ") << ScreenDump(run);
  EXPECT_EQ(CellText(run, 1, 12), "\u2551") << ScreenDump(run);
  EXPECT_EQ(TextAt(run, 2, 12, 77), std::string(77, ' ')) << ScreenDump(run);
  EXPECT_EQ(CellText(run, 1, 1), "\u2554") << ScreenDump(run);
  EXPECT_EQ(CellText(run, 1, 24), "\u255A") << ScreenDump(run);
  EXPECT_EQ(TextAt(run, 26, 13, 22), "Processing Line Number") << ScreenDump(run);
  EXPECT_EQ(TextAt(run, 33, 23, 25), kArraySizeExceeded) << ScreenDump(run);
  EXPECT_EQ(RowText(run, 25), "") << ScreenDump(run);
}

TEST_F(FwdmaintRun, TheCommandLinePatternServesEveryPassWithoutThePrompt) {
  struct {
    const char* keys;
    const std::string& before;
    const std::string& after;
  } const passes[] = {
      {"s", kUnsortedA, kSortedA},
      {"B", kUnsortedA, kSortedA},
      {"an0new\r9zz\r\rall\r\r", kSortedA, kAddedA},
      {"dn0new\r9zz\r\rw1aaa-1\r\r", kAddedA, kSortedA},
  };
  WriteFileBytes("a.fwd", kUnsortedA);
  WriteFileBytes("other.txt", kUnsortedA);
  TerminalRun run = Start({"*.fwd", "other.txt"});
  ASSERT_TRUE(PassTitle(run));
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.keys);
    WriteFileBytes("a.fwd", pass.before);
    TypeKeys(run, pass.keys);
    // With the prompt the pass would wait for a line and never get here.
    ASSERT_TRUE(WaitUntil(
        run, [&] { return ReadFileBytes("a.fwd") == pass.after; }, "a.fwd rewritten"));
    EXPECT_FALSE(ScreenHolds(run, kPatternPrompt)) << ScreenDump(run);
  }
  TypeKeys(run, "q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(ReadFileBytes("other.txt"), kUnsortedA);
  EXPECT_FALSE(FileExists("Temp.@@@"));
}

// A sort pass, with or without its heading, rewrites every match of the
// typed pattern and comes back to the menu.
TEST_F(FwdmaintRun, SortPassRewritesBothMatchesAndReturnsToTheMenu) {
  for (const char* key : {"s", "b"}) {
    SCOPED_TRACE(key);
    WriteFileBytes("a.fwd", kUnsortedA, 0640);
    WriteFileBytes("b.fwd", kUnsortedB);
    WriteFileBytes("c.txt", kUnsortedB);
    TerminalRun run = Start();
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, key);
    ASSERT_TRUE(WaitForTextAt(run, 1, 1, kPatternPrompt));
    TypeKeys(run, "*.fwd\r");
    ASSERT_TRUE(WaitUntil(
        run,
        [] { return ReadFileBytes("a.fwd") == kSortedA && ReadFileBytes("b.fwd") == kSortedB; },
        "both files rewritten"));
    ASSERT_TRUE(WaitForTextAt(run, 18, 24, kPickAnOption));
    ASSERT_TRUE(WaitForTextAt(run, 35, 5, "MENU"));
    TypeKeys(run, "q");
    ASSERT_TRUE(WaitForExitCode(run, 0));
    for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(RowText(run, row), "") << "row " << row;
    EXPECT_EQ(ReadFileBytes("a.fwd"), kSortedA);
    EXPECT_EQ(ReadFileBytes("b.fwd"), kSortedB);
    EXPECT_EQ(ReadFileBytes("c.txt"), kUnsortedB);
    EXPECT_FALSE(FileExists("Temp.@@@"));
    struct stat st {};
    ASSERT_EQ(stat("a.fwd", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST_F(FwdmaintRun, AddAndDeletePassesChangeTheChosenSubsections) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct {
    const char* name;
    std::string keys;
    Files before;
    Files after;
  } const cases[] = {
      {"add to ALL",
       "an0new\r9zz\r\rall\r\r",
       {{"a.fwd", kUnsortedA}, {"b.fwd", kUnsortedB}},
       {{"a.fwd", kAddedA}, {"b.fwd", kAddedB}}},
      {"delete from one BBS",
       "daa1a\r\rw1aaa-1\r\r",
       {{"d.fwd", kUnsortedD}, {"b.fwd", kUnsortedB}},
       {{"d.fwd", kDeletedD}, {"b.fwd", kSortedB}}},
      {"delete from a name without its suffix",
       "Daa1a\r\rw1aaa\r\r",
       {{"d.fwd", kUnsortedD}},
       {{"d.fwd", kSortedD}}},
      {"delete what was added",
       "dn0new\r9zz\r\rALL\r\r",
       {{"a.fwd", kAddedA}, {"b.fwd", kAddedB}},
       {{"a.fwd", kSortedA}, {"b.fwd", kSortedB}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir case_dir;
    for (const auto& [name, bytes] : c.before) WriteFileBytes(name, bytes);
    TerminalRun run = StartOnTerminal(kFwdmaint, {.cwd = case_dir.path});
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, c.keys + "*.fwd\rq");
    ASSERT_TRUE(WaitForExitCode(run, 0));
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(ReadFileBytes(name), bytes) << name;
    EXPECT_FALSE(FileExists("Temp.@@@"));
  }
}

TEST_F(FwdmaintRun, AReadOnlyForwardFileStopsWithRuntimeError5) {
  WriteFileBytes("a.fwd", kUnsortedA, 0444);
  TerminalRun run = Start({"a.fwd"});
  ASSERT_TRUE(PassTitle(run));
  TypeKeys(run, "s");
  ASSERT_TRUE(WaitForText(run, "Runtime error 005 at 0000:0000."));
  ASSERT_TRUE(WaitForExitCode(run, 5));
  EXPECT_EQ(ReadFileBytes("a.fwd"), kUnsortedA);
  EXPECT_EQ(ReadFileBytes("Temp.@@@"), kSortedA);
  struct stat st {};
  ASSERT_EQ(stat("a.fwd", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  // The run screen stays as the pass left it: the file written to disk.
  EXPECT_EQ(CellText(run, 1, 1), "\u2554");
  EXPECT_EQ(CellText(run, 79, 24), "\u255D");
  EXPECT_EQ(TextAt(run, 26, 9, 24), "Rewriting a.fwd" + std::string(9, ' ')) << ScreenDump(run);
  EXPECT_EQ(TextAt(run, 58, 2, 8), "Sorting ");
  EXPECT_EQ(TextAt(run, 2, 22, 37), std::string(22, ' ') + "WRITING TO DISK") << ScreenDump(run);
  // The copy kept is no read-only leftover: once the file may be written,
  // the next pass sorts it.
  ASSERT_EQ(chmod("a.fwd", 0644), 0);
  TerminalRun again = Start({"a.fwd"});
  ASSERT_TRUE(PassTitle(again));
  TypeKeys(again, "sq");
  ASSERT_TRUE(WaitForExitCode(again, 0)) << ScreenDump(again);
  EXPECT_EQ(ReadFileBytes("a.fwd"), kSortedA);
  EXPECT_FALSE(FileExists("Temp.@@@"));
}

TEST_F(FwdmaintRun, AFullEntryArrayStopsWithExitCode0) {
  WriteFileBytes("a.fwd", kUnsortedA);
  WriteFileBytes("big.fwd", BigFile());
  TerminalRun run = Start();
  ASSERT_TRUE(PassTitle(run));
  TypeKeys(run, "s*.fwd\r");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(TextAt(run, 33, 23, 25), kArraySizeExceeded) << ScreenDump(run);
  EXPECT_TRUE(AllBold(run, 33, 23, 25)) << ScreenDump(run);
  EXPECT_TRUE(NoneBold(run, 26, 9, 26));
  EXPECT_EQ(TextAt(run, 26, 9, 26), "Rewriting big.fwd" + std::string(9, ' ')) << ScreenDump(run);
  EXPECT_EQ(ReadFileBytes("a.fwd"), kSortedA);  // finished before the stop
  EXPECT_EQ(ReadFileBytes("big.fwd"), BigFile());
  ASSERT_TRUE(FileExists("Temp.@@@"));
  const std::string temp = ReadFileBytes("Temp.@@@");
  EXPECT_TRUE(kBigFileHead.starts_with(temp)) << temp;
}

TEST_F(FwdmaintRun, TheTemporaryFileIsNoForwardFileAndADirectoryPartIsKept) {
  using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct {
    const char* pattern;
    Files before;
    Files after;  // nullopt: the file must not exist
  } const cases[] = {
      // The forward file sorts first, so its replacement takes the leftover
      // away before the leftover would be met.
      {"*.*",
       {{"A.FWD", kUnsortedA}, {"Temp.@@@", kUnsortedB}},
       {{"A.FWD", kSortedA}, {"Temp.@@@", std::nullopt}}},
      {"*",
       {{"a.fwd", kUnsortedA}, {"temp.@@@", kUnsortedB}},
       {{"a.fwd", kSortedA}, {"temp.@@@", std::nullopt}, {"Temp.@@@", std::nullopt}}},
      {"sub/*.fwd",
       {{"a.fwd", kUnsortedB}, {"sub/a.fwd", kUnsortedA}, {"sub/b.fwd", kUnsortedB}},
       {{"a.fwd", kUnsortedB},
        {"sub/a.fwd", kSortedA},
        {"sub/b.fwd", kSortedB},
        {"Temp.@@@", std::nullopt},
        {"sub/Temp.@@@", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    ScopedTempDir case_dir;
    if (std::string_view(c.pattern).starts_with("sub/")) {
      ASSERT_EQ(mkdir("sub", 0755), 0);
    }
    for (const auto& [name, bytes] : c.before) WriteFileBytes(name, *bytes);
    TerminalRun run = StartOnTerminal(kFwdmaint, {.args = {c.pattern}, .cwd = case_dir.path});
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, "sq");
    ASSERT_TRUE(WaitForExitCode(run, 0));
    for (const auto& [name, bytes] : c.after) {
      if (bytes) {
        EXPECT_EQ(ReadFileBytes(name), *bytes) << name;
      } else {
        EXPECT_FALSE(FileExists(name)) << name;
      }
    }
  }
}

TEST_F(FwdmaintRun, AMatchThatCannotBeOpenedStopsBeforeAnythingOfItIsWritten) {
  WriteFileBytes("a.fwd", kUnsortedA);
  ASSERT_EQ(mkdir("b.fwd", 0755), 0);
  WriteFileBytes("c.fwd", kUnsortedB);
  ProcessResult result = RunProcess(kFwdmaint, {.args = {"*.fwd"}, .cwd = dir.path}, " s");
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_NE(result.out.find("Runtime error 005 at 0000:0000."), std::string::npos)
      << Describe(result);
  EXPECT_EQ(ReadFileBytes("a.fwd"), kSortedA);  // rewritten before the stop
  EXPECT_EQ(ReadFileBytes("c.fwd"), kUnsortedB);
  EXPECT_FALSE(FileExists("Temp.@@@"));
}

// A directory that is there but cannot be read (here a link that leads to
// itself) is no empty one: the pass stops with the run-time error instead of
// ending as if every file were done.
TEST_F(FwdmaintRun, ADirectoryThatCannotBeReadStopsThePassWithTheRuntimeError) {
  ASSERT_EQ(symlink("loop", "loop"), 0);
  ProcessResult result = RunProcess(kFwdmaint, {.args = {"loop/*.fwd"}, .cwd = dir.path}, " s");
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_NE(result.out.find("Runtime error 005 at 0000:0000."), std::string::npos)
      << Describe(result);
  EXPECT_NE(result.err.find("fwdmaint: search loop/*.fwd: " + std::string(std::strerror(ELOOP))),
            std::string::npos)
      << Describe(result);
}

// A line too long for the memory stops the run with error 8: the forward
// files rewritten before it stand, the one it was in stays whole, and no
// partial copy is left.
TEST_F(FwdmaintRun, ALineBeyondTheMemoryIsRuntimeError8) {
  WriteFileBytes("a.fwd", kUnsortedA);
  const std::string huge = "GO W1AW-1\r\nC W1AW\r\n" + std::string(300000, 'K') + "\r\n-\r\n";
  WriteFileBytes("b.fwd", huge);
  ProcessResult result = RunProcess(
      kFwdmaint, {.args = {"*.fwd"}, .cwd = dir.path, .env = {{"SYSOPKIT_MAX_LINE", "100000"}}},
      " s");
  EXPECT_EQ(result.exit_code, 8) << Describe(result);
  EXPECT_NE(result.out.find("Runtime error 008 at 0000:0000."), std::string::npos)
      << Describe(result);
  EXPECT_NE(result.err.find("b.fwd"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("a.fwd"), kSortedA);
  EXPECT_TRUE(ReadFileBytes("b.fwd") == huge);
  EXPECT_FALSE(FileExists("Temp.@@@"));
}

// A match's name comes from the directory: its control bytes reach the
// standard error escaped, never as commands to the terminal.
TEST_F(FwdmaintRun, AHostileNameInTheErrorLineIsEscaped) {
  ASSERT_EQ(mkdir("\x1b[2J\x1b]0;owned\a.fwd", 0755), 0);
  ProcessResult result = RunProcess(kFwdmaint, {.cwd = dir.path}, " s*.fwd\nq");
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_TRUE(OnlyPrintableLines(result.err)) << testing::PrintToString(result.err);
  EXPECT_NE(result.err.find("\\x1b[2J\\x1b]0;owned\\x07.fwd"), std::string::npos)
      << testing::PrintToString(result.err);
}

TEST_F(FwdmaintRun, AForwardFileThatIsALinkIsRewrittenWhereItLeads) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  WriteFileBytes("real/a.dat", kUnsortedA, 0640);
  ASSERT_EQ(symlink("real/a.dat", "a.fwd"), 0);
  ProcessResult result = RunProcess(kFwdmaint, {.args = {"*.fwd"}, .cwd = dir.path}, " sq");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  struct stat st {};
  ASSERT_EQ(lstat("a.fwd", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes("real/a.dat"), kSortedA);
  ASSERT_EQ(stat("real/a.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(FileExists("Temp.@@@"));
  EXPECT_FALSE(FileExists("real/Temp.@@@"));
}

// The screen's 25 rows as the emulator shows them.
std::vector<std::string> ScreenRows(const TerminalRun& run) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(TextAt(run, 1, row, kScreenColumns));
  return rows;
}

constexpr std::string_view kTooSmallNotice =
    "sysopkit: the screen needs a terminal of 80 x 25 or more";

// A resize may leave the terminal showing anything: the whole screen is drawn
// afresh, while the program waits for a key, and a terminal that was too
// small gets the notice when the program ends.
TEST_F(FwdmaintRun, AResizeDrawsTheWholeScreenAfresh) {
  struct {
    int columns;
    int rows;
  } const detours[] = {{40, 10}, {80, 12}, {120, 40}};
  for (const auto& detour : detours) {
    SCOPED_TRACE(std::to_string(detour.columns) + "x" + std::to_string(detour.rows));
    TerminalRun run = Start();
    ASSERT_TRUE(PassTitle(run));
    const std::vector<std::string> menu = ScreenRows(run);
    ResizeTerminal(run, detour.columns, detour.rows);
    const std::size_t before = run.bytes_read;
    ASSERT_TRUE(WaitUntil(
        run, [&] { return run.bytes_read > before; }, "a drawing"));
    ResizeTerminal(run, kScreenColumns, kScreenRows);
    ASSERT_TRUE(WaitUntil(
        run, [&] { return ScreenRows(run) == menu; }, "the whole menu again"));
    TypeKeys(run, "q");
    ASSERT_TRUE(WaitForExitCode(run, 0));
    const bool small = detour.columns < kScreenColumns || detour.rows < kScreenRows;
    EXPECT_EQ(ScreenHolds(run, kTooSmallNotice), small) << ScreenDump(run);
  }
}

// A terminal too small at the start keeps its notice after it was made large
// enough, and the screen is whole on it.
TEST_F(FwdmaintRun, ATerminalTooSmallAtTheStartKeepsItsNoticeAfterAResize) {
  std::vector<std::string> menu;
  {
    TerminalRun reference = Start();
    ASSERT_TRUE(PassTitle(reference));
    menu = ScreenRows(reference);
  }
  TerminalRun run = StartOnTerminal(kFwdmaint, {.cwd = dir.path, .columns = 30, .rows = 8});
  ASSERT_TRUE(WaitUntil(
      run, [&] { return run.bytes_read > 0; }, "the first drawing"));
  ResizeTerminal(run, kScreenColumns, kScreenRows);
  ASSERT_TRUE(PassTitle(run));
  EXPECT_EQ(ScreenRows(run), menu) << ScreenDump(run);
  TypeKeys(run, "q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_TRUE(ScreenHolds(run, kTooSmallNotice)) << ScreenDump(run);
}

TEST_F(FwdmaintRun, ATerminatingSignalGivesTheTerminalBack) {
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForText(run, kPressAnyKey));
  termios modes{};
  ASSERT_EQ(tcgetattr(run.master_fd, &modes), 0);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u) << "raw while the program runs";
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  ASSERT_TRUE(WaitForExit(run));
  EXPECT_EQ(run.term_signal, SIGTERM);
  ASSERT_EQ(tcgetattr(run.master_fd, &modes), 0);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST_F(FwdmaintRun, KeysFromAPipeRunAPass) {
  WriteFileBytes("a.fwd", kUnsortedA);
  WriteFileBytes("b.fwd", kUnsortedB);
  ProcessResult result = RunProcess(kFwdmaint, {.cwd = dir.path}, " s*.fwd\nq");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("a.fwd"), kSortedA);
  EXPECT_EQ(ReadFileBytes("b.fwd"), kSortedB);
  EXPECT_FALSE(FileExists("Temp.@@@"));
  // Without a terminal every screen goes to the standard output as plain
  // lines when it is left, in the order shown, and no control sequence.
  std::size_t at = 0;
  for (std::string_view text : {kPressAnyKey, kPickAnOption, std::string_view("fwding")}) {
    at = result.out.find(text, at);
    EXPECT_NE(at, std::string::npos) << text << "\n" << Describe(result);
  }
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << Describe(result);
}

// The end of piped keys and Ctrl-C both end the program as Ctrl-Break does.
TEST_F(FwdmaintRun, RunningOutOfKeysOrCtrlCEndsWithExitCode255) {
  for (const char* keys : {"", " ", " s", " s*.fwd", " an0new\n\nall\n"}) {
    SCOPED_TRACE(testing::PrintToString(keys));
    WriteFileBytes("a.fwd", kUnsortedA);
    ProcessResult result = RunProcess(kFwdmaint, {.cwd = dir.path}, keys);
    EXPECT_EQ(result.exit_code, 255) << Describe(result);
    EXPECT_NE(result.out.find("^C"), std::string::npos) << Describe(result);
    EXPECT_EQ(result.out.find("Runtime error"), std::string::npos) << Describe(result);
    EXPECT_EQ(ReadFileBytes("a.fwd"), kUnsortedA);
    EXPECT_FALSE(FileExists("Temp.@@@"));
  }

  struct {
    const char* keys;      // typed at the menu before Ctrl-C
    const char* wait_for;  // what they show
  } const at_terminal[] = {{"", "MENU"}, {"aw1aw", "w1aw"}};
  for (const auto& c : at_terminal) {
    SCOPED_TRACE(c.keys);
    TerminalRun run = Start();
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, c.keys);
    ASSERT_TRUE(WaitForText(run, c.wait_for));
    TypeKeys(run, "\x03");
    ASSERT_TRUE(WaitForText(run, "^C"));
    ASSERT_TRUE(WaitForExitCode(run, 255));
    EXPECT_EQ(ReadFileBytes("a.fwd"), kUnsortedA);
  }
}

// A forward file of many subsections, long enough that its pass takes a
// while.
std::string LongForwardFile(int subsections) {
  std::string bytes;
  for (int s = 0; s < subsections; ++s) {
    bytes += "GA W1AAA\r\n";
    for (int e = 0; e < 100; ++e) bytes += "K" + std::to_string(100 - e) + "X\r\n";
    bytes += "-----\r\n";
  }
  return bytes;
}

// Ctrl-C while a forward file is being rewritten: Temp.@@@ goes, the file
// stays whole. The pass must still be under way when the key comes; a pass
// done before it counts for nothing and a longer file is tried.
TEST_F(FwdmaintRun, CtrlCInTheMiddleOfAPassLeavesNoPartialCopy) {
  bool interrupted = false;
  for (int subsections = 500; !interrupted && subsections <= 8000; subsections *= 2) {
    const std::string text = LongForwardFile(subsections);
    WriteFileBytes("big.fwd", text, 0640);
    TerminalRun run = Start({"big.fwd"});
    ASSERT_TRUE(PassTitle(run));
    TypeKeys(run, "s");
    ASSERT_TRUE(WaitUntil(
        run, [] { return FileExists("Temp.@@@"); }, "the pass to begin"));
    TypeKeys(run, "\x03");
    ASSERT_TRUE(WaitForExitCode(run, 255));
    EXPECT_NE(ScreenDump(run).find("^C"), std::string::npos) << ScreenDump(run);
    EXPECT_FALSE(FileExists("Temp.@@@"));
    interrupted = ReadFileBytes("big.fwd") == text;  // else the pass was done first
  }
  EXPECT_TRUE(interrupted) << "every pass was done before Ctrl-C came";
}

// A match that is no regular file (or leads to none) stops the run with
// error 5 and a line that says what it is, before anything of it is made,
// and a FIFO is never waited on.
TEST_F(FwdmaintRun, AMatchThatIsNoRegularFileIsRefusedWithError5) {
  for (const char* kind : kSpecialNodeKinds) {
    for (bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (through_link ? " through a link" : ""));
      if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
      ScopedTempDir case_dir;
      ASSERT_TRUE(MakeSpecialNode(kind, "node"));
      ASSERT_EQ(through_link ? symlink("node", "n.fwd") : rename("node", "n.fwd"), 0);
      const std::string node = through_link ? "node" : "n.fwd";
      struct stat before {};
      ASSERT_EQ(lstat(node.c_str(), &before), 0);
      ProcessResult result = RunProcess(kFwdmaint, {.args = {"*.fwd"}, .cwd = case_dir.path}, " s",
                                        std::chrono::seconds(5));
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_code, 5) << Describe(result);
      EXPECT_NE(result.out.find("Runtime error 005 at 0000:0000."), std::string::npos);
      EXPECT_NE(result.err.find(kind), std::string::npos) << result.err;
      struct stat after {};
      ASSERT_EQ(lstat(node.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
      EXPECT_FALSE(FileExists("Temp.@@@"));
    }
  }
}

// While another run rewrites a file in the directory, fwdmaint is refused
// before it touches anything.
TEST_F(FwdmaintRun, ASecondRunInTheSameDirectoryIsRefused) {
  WriteFileBytes("a.fwd", kUnsortedA);
  WriteFileBytes("notes.txt", "a  \r\n");
  Rewrite first = BeginRewrite("notes.txt", "temp##_.@@@");  // this test is the other run
  ProcessResult result = RunProcess(kFwdmaint, {.args = {"*.fwd"}, .cwd = dir.path}, " s");
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_NE(result.err.find("another run is at work"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("a.fwd"), kUnsortedA);
  EXPECT_FALSE(FileExists("Temp.@@@"));
  EXPECT_TRUE(FileExists("temp##_.@@@"));
  AbandonRewrite(first);
  result = RunProcess(kFwdmaint, {.args = {"*.fwd"}, .cwd = dir.path}, " sq");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("a.fwd"), kSortedA);
}

// A name found by the search is the entry itself, never read again as a DOS
// name: "\", ":" and ".." in it are bytes of the name.
TEST_F(FwdmaintRun, AMatchRewritesOnlyTheEntryOfThatName) {
  struct {
    const char* pattern;
    const char* entry;  // in the directory fwdmaint runs in
    const char* decoy;  // where the name would lead as a DOS name, from one level up
  } const cases[] = {
      {"..*", "..\\out.fwd", "out.fwd"},
      {"x*", "x:a.fwd", "d/a.fwd"},
      {"*v.fwd", "\\victim\\v.fwd", "victim/v.fwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ScopedTempDir case_dir;
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(mkdir("victim", 0755), 0);
    WriteFileBytes(c.decoy, "decoy lower\r\n");
    WriteFileBytes(std::string("d/") + c.entry, "entry lower\r\n");
    ProcessResult result = RunProcess(kFwdmaint,
                                      {.args = {c.pattern},
                                       .cwd = case_dir.path + "/d",
                                       .env = {{"SYSOPKIT_ROOT", case_dir.path}}},
                                      " sq");
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(ReadFileBytes(std::string("d/") + c.entry), "ENTRY LOWER\r\n");
    EXPECT_EQ(ReadFileBytes(c.decoy), "decoy lower\r\n");
  }
}

// A forward file that leads to a Temp.@@@ elsewhere is skipped as the
// temporary file itself is: neither read nor removed.
TEST_F(FwdmaintRun, ALinkToATemporaryFileIsSkipped) {
  ASSERT_EQ(mkdir("other", 0755), 0);
  WriteFileBytes("other/Temp.@@@", kUnsortedA);
  ASSERT_EQ(symlink("other/Temp.@@@", "a.fwd"), 0);
  WriteFileBytes("b.fwd", kUnsortedB);
  ProcessResult result = RunProcess(kFwdmaint, {.args = {"*.fwd"}, .cwd = dir.path}, " sq");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("other/Temp.@@@"), kUnsortedA);
  struct stat st {};
  ASSERT_EQ(lstat("a.fwd", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes("b.fwd"), kSortedB);
}

}  // namespace
}  // namespace sysopkit
