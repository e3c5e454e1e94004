/*
 * Checks the two rules that judge a single line, MessageName and HasEndMark, on plain strings, and
 * the line sources LinesOf makes from an open file and from a list. Both sources go through Drain,
 * so each is judged by the exact sequence of lines it gives before its end. The tests share no
 * state.
 */
#include "msgtools/message_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "common/files/text_file.h"

namespace sysopkit {
namespace {

TEST(MessageName, IsTheTextFromTheSecondByteUpToTheFirstBracket) {
  struct {
    const char* header;
    const char* name;
  } const cases[] = {
      {"[1230] To: N0XYZ @N0BBS", "1230"},
      {"[A1]", "A1"},
      {"xB2] rest", "B2"},  // the first byte is never part of it
      {"[a]b]c", "a"},      // up to the first "]"
      {"[[x]", "[x"},
      {"[12 34] To: X", "12 34"},
      {"", ""},
      {"[1230 To: N0XYZ", ""},  // no "]"
      {"]1230", ""},            // "]" first
      {"[]1230", ""},           // "]" second
      {"[x]", "x"},
      {"[../../etc/passwd]", "../../etc/passwd"},  // made safe only as a file name
  };
  for (const auto& c : cases) EXPECT_EQ(MessageName(c.header), c.name) << c.header;
}

TEST(MessageName, TakesALongHeaderWhole) {
  // The header is 1502 bytes, 1 + 1000 + 1 + 500, and all 1000 of the name must come back:
  // shortening belongs to OutputFileName, not here.
  std::string name(1000, 'n');
  EXPECT_EQ(MessageName("[" + name + "]" + std::string(500, 'x')), name);
}

TEST(HasEndMark, IsTrueForAnyLineHoldingTheCapitalMark) {
  struct {
    const char* line;
    bool end;
  } const cases[] = {
      {"/EX", true},  {"text /EX text", true}, {"/EXIT", true}, {"x/EX", true},
      {"/ex", false}, {"/Ex", false},          {"/ EX", false}, {"EX", false},
      {"", false},    {"\\EX", false},         {"/E X", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasEndMark(c.line), c.end) << c.line;
}

// The lines a source gives, until it says it is at its end.
std::vector<std::string> Drain(const AnyLineSource& source) {
  std::vector<std::string> lines;
  // Filled beforehand, so a read_line that appended or left the string alone on an empty line
  // would show up in the result.
  std::string line = "left over";
  while (!source.at_end()) {
    source.read_line(line);
    lines.push_back(line);
  }
  return lines;
}

TEST(LinesOf, ReadsAMessageFileAsTheBbsWritesIt) {
  const std::string long_line(70000, 'x');
  struct {
    // A std::string, since one case holds a NUL: its six bytes are given by count, and four remain
    // once CR LF is taken off.
    std::string bytes;
    std::vector<std::string> lines;
  } const cases[] = {
      {"", {}},
      {"[A1]\r\nbody\r\n/EX\r\n", {"[A1]", "body", "/EX"}},
      {"[A1]\r\nlast without end", {"[A1]", "last without end"}},
      {"a\rb\r\n", {"a", "b"}},
      {"a\nb\r\n", {"a\nb"}},  // a lone LF is part of the line
      {"a\r\n\r\n", {"a", ""}},
      {"a\r\n\x1a", {"a"}},  // Ctrl-Z ends the text
      {"a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},
      {long_line + "\r\n/EX\r\n", {long_line, "/EX"}},
      {std::string("n\0ul\r\n", 6), {std::string("n\0ul", 4)}},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("m.msg", c.bytes);
    TextFile file = OpenForReading("m.msg");
    // Only the first 40 bytes are shown on a failure, as one case is over 70000 long.
    EXPECT_EQ(Drain(LinesOf(file)), c.lines) << testing::PrintToString(c.bytes.substr(0, 40));
  }
}

TEST(LinesOf, GivesAListInOrderThenEmptyLines) {
  const std::vector<std::string> lines = {"one", "", "three"};
  const AnyLineSource source = LinesOf(lines);
  EXPECT_EQ(Drain(source), lines);
  EXPECT_TRUE(source.at_end());
  std::string line = "left over";
  // Reading past the end is allowed and must clear the old text.
  source.read_line(line);
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace sysopkit
