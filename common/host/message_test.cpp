/*
 * Checks the escaping byte by byte, at both edges of the printable range, and then the whole line
 * as it reaches the stream.
 */
#include "common/host/message.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using namespace std::string_literals;

TEST(MessageTest, EscapesEveryByteOutsidePrintableAscii) {
  struct {
    // A std::string, not a char pointer, so that the case with a zero byte keeps all three of its
    // bytes.
    std::string text;
    std::string escaped;
  } const cases[] = {
      {"", ""},
      {"SFILE.FWD", "SFILE.FWD"},
      {" !~ \\BBS\\FWD\\x.fwd \"q\"", " !~ \\BBS\\FWD\\x.fwd \"q\""},
      {"\x1b[2J\x1b]0;owned\a.fwd", "\\x1b[2J\\x1b]0;owned\\x07.fwd"},
      {"a\0b"s, "a\\x00b"},
      {"\t\r\n", "\\x09\\x0d\\x0a"},
      {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
      {"\x9b"
       "31m",
       "\\x9b31m"},  // the 8-bit CSI
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // the same in UTF-8
      {"M\xc3\xbcller", "M\\xc3\\xbcller"},
      {"\xff", "\\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeUnprintable(c.text), c.escaped) << testing::PrintToString(c.text);
  }
}

TEST(MessageTest, WritesOneEscapedLine) {
  Captured err;
  // The line end inside the name must come out as \x0a, leaving only the final one real.
  WriteMessage(err.file, "trailtrim", "open a\x1b[2J\n.txt: No such file or directory");
  EXPECT_EQ(err.Text(), "trailtrim: open a\\x1b[2J\\x0a.txt: No such file or directory\n");
}

}  // namespace
}  // namespace sysopkit
