/*
 * Checks the journal's counting and wording functions, mostly with tables of inputs and the
 * results wanted. The output counts, name differences and end texts work on values in memory,
 * while the text line counts need real files in a temporary directory. The JournalLines limits are
 * tested with inputs built from the header's constants, so those cases follow when a limit
 * changes.
 */
#include "nightly/results.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(ResultsTest, CountsTheFilesTheProgramsListed) {
  struct Case {
    std::string_view out;
    std::size_t agemove;   // files agemove listed
    std::size_t msgsplit;  // files msgsplit wrote
  };
  // Both counters run on the same output, which shows their one difference: "3\n" is the month
  // count to agemove, giving 0, but a file name to msgsplit, giving 1. The error line in the fifth
  // case is left out of both.
  const Case cases[] = {
      {"", 0, 0},
      {"3\n", 0, 1},
      {"3\n\\BBS\\OLDMAIL\\A.MAI   2027 1 1      1991 1 5\n", 1, 2},
      {"3\r\nA   2027 1 1      1991 1 5\r\nB   2027 1 1      2027 1 1\r\n", 2, 3},
      {"3\nA   2027 1 1      1991 1 5\nRuntime error 005 at 0000:0000.\n", 1, 2},
      {"OUT\\T1230\nOUT\\T1233\nOUT\\T1234", 2, 3},  // the last line without its LF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgemoveFilesListed(c.out), c.agemove) << c.out;
    EXPECT_EQ(MsgsplitFilesWritten(c.out), c.msgsplit) << c.out;
  }
}

TEST(ResultsTest, NamesGoneAreThoseOfBeforeNotLeftAfter) {
  struct Case {
    std::vector<std::string> before, after;
    std::size_t gone;
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{"A.MAI", "B.MAI"}, {"A.MAI", "B.MAI"}, 0},
      {{"A.MAI", "B.MAI"}, {"B.MAI"}, 1},
      {{"A.MAI", "B.MAI"}, {}, 2},
      // A file that came meanwhile is none that went.
      {{"A.MAI", "B.MAI"}, {"C.MAI"}, 2},
      {{"A.MAI"}, {"A.MAI", "C.MAI"}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesGone(c.before, c.after), c.gone);
}

TEST(ResultsTest, CountsTextLinesAsTheSuiteReadsThem) {
  struct Case {
    std::string_view bytes;
    std::size_t lines, not_empty, trailing_blank;
  };
  // The second case has four lines, of which the empty one is not in not_empty; "b  " counts once
  // in trailing_blank however many blanks end it. The literal with the Ctrl-Z is split in two
  // because a hex escape takes in every hex digit after it, and the c that follows is one.
  const Case cases[] = {
      {"", 0, 0, 0},
      {"a\r\nb  \r\n\r\nc \r\n", 4, 3, 2},
      {"a \r\nb", 2, 2, 1},  // a last line without its CR
      {"a\t\r\nb \x1a"
       "c  \r\n",
       2, 2, 1},               // a tab is no blank; Ctrl-Z ends the text
      {"a \nb\r\n", 1, 1, 0},  // a lone LF is a byte of its line
      {" \r\n  \r\n", 2, 2, 2},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    WriteFileBytes("text.txt", c.bytes);
    const auto count = CountTextLines(dir.path + "/text.txt");
    // An assertion that stops the test, since the lines below dereference count.
    ASSERT_TRUE(count.has_value()) << c.bytes;
    EXPECT_EQ(count->lines, c.lines) << c.bytes;
    EXPECT_EQ(count->not_empty, c.not_empty) << c.bytes;
    EXPECT_EQ(count->trailing_blank, c.trailing_blank) << c.bytes;
  }
  // A missing file and a directory both give nothing, which differs from the zero counts of the
  // empty file above.
  EXPECT_FALSE(CountTextLines(dir.path + "/missing.txt").has_value());
  EXPECT_FALSE(CountTextLines(dir.path).has_value());
}

TEST(ResultsTest, AFailedEndSaysItsCodeAndWhatItMeansOnDos) {
  struct Case {
    ProgramEnd end;
    std::string text;
  };
  const Case cases[] = {
      {{.result = 2}, "exit code 2 (file not found)"},
      {{.result = 3}, "exit code 3 (path not found)"},
      {{.result = 5}, "exit code 5 (access denied)"},
      {{.result = 8}, "exit code 8 (not enough memory)"},
      {{.result = 101}, "exit code 101 (disk full)"},
      {{.result = 152}, "exit code 152 (device not ready)"},
      {{.result = 161}, "exit code 161 (device read fault)"},
      {{.result = 255}, "exit code 255 (Ctrl-Break, or keys that ran out)"},
      {{.result = 7}, "exit code 7"},
      {{.result = 137, .signal = 9}, "ended by signal 9 (KILL)"},
  };
  // The case with result 7 has no known meaning and so no parentheses; the last one shows that a
  // signal hides the result of 137.
  for (const Case& c : cases) EXPECT_EQ(FailedEndText(c.end), c.text) << c.end.result;
}

TEST(ResultsTest, JournalLinesAreEscapedCutAndFew) {
  EXPECT_EQ(JournalLines(""), std::vector<std::string>{});
  // Three rules in one input: the CR is dropped, the empty line is left out, and the ESC and BEL
  // bytes come out as visible text.
  EXPECT_EQ(JournalLines("msgsplit: kept\r\n\n\x1b]0;owned\x07\n"),
            (std::vector<std::string>{"msgsplit: kept", "\\x1b]0;owned\\x07"}));
  // One byte over the limit is the shortest line that gets cut.
  const std::string long_line(kJournalLineBytes + 1, 'x');
  EXPECT_EQ(JournalLines(long_line),
            std::vector<std::string>{std::string(kJournalLineBytes, 'x') + "..."});
  std::string many;
  for (std::size_t i = 0; i < kJournalLines + 2; ++i) many += "line " + std::to_string(i) + "\n";
  const std::vector<std::string> shown = JournalLines(many);
  // The notice about the lines left out comes on top of the limit, hence one entry more than
  // kJournalLines.
  ASSERT_EQ(shown.size(), kJournalLines + 1);
  EXPECT_EQ(shown[kJournalLines - 1], "line " + std::to_string(kJournalLines - 1));
  EXPECT_EQ(shown.back(), "(2 more lines)");
  // rfind finds the start of the last line, so the cut text has one line fewer and tests the
  // singular wording.
  EXPECT_EQ(JournalLines(many.substr(0, many.rfind("line"))).back(), "(1 more line)");
}

}  // namespace
}  // namespace sysopkit
