// The terminal the screen programs are given: a type that cannot place the
// cursor is refused before anything is drawn; no type at all is ECMA-48; a
// standard output that is no terminal gets plain lines and no control
// sequence.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kLog = Crlf({
    "03/15-0931MR 1231T NTSMN @NTSMN",
    "03/15-0934MKT 1231 delivered by phone",
});

// Rows 1 and 2 as one text: a line of more than 80 characters wraps.
std::string TwoRows(const TerminalRun& run) {
  std::string text = TextAt(run, 1, 1, kScreenColumns) + RowText(run, 2);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(TerminalType, ATerminalThatCannotShowTheScreenIsRefusedBeforeAnyByteOfIt) {
  ScopedTempDir dir;
  WriteFileBytes("bbs.log", kLog);
  struct {
    std::string term;
    std::string reason;
  } const kTerms[] = {
      {"dumb", "TERM=dumb: the terminal cannot place the cursor (its terminfo entry has no cup)"},
      {"no-such-terminal-7",
       "TERM=no-such-terminal-7: the terminal type is not known to terminfo (or is a generic "
       "type)"},
  };
  for (const char* program : {"fwdmaint", "loginq", "logproc", "oldmail"}) {
    for (const auto& t : kTerms) {
      SCOPED_TRACE(std::string(program) + " " + t.term);
      TerminalRun run = StartOnTerminal(
          ProgramPath(program), {.args = {"bbs.log"}, .cwd = dir.path, .env = {{"TERM", t.term}}});
      ASSERT_TRUE(WaitForExitCode(run, 152));
      const std::string line = std::string(program) + ": " + t.reason;
      EXPECT_EQ(TwoRows(run), line) << ScreenDump(run);
      // The line and its end (CR LF on the terminal) are all it got.
      EXPECT_EQ(run.bytes_read, line.size() + 2) << ScreenDump(run);
    }
  }
}

// No TERM, or an empty one, names no type: the screen is drawn as ever.
TEST(TerminalType, NoTerminalTypeDrawsTheScreenAsEcma48) {
  ScopedTempDir dir;
  WriteFileBytes("bbs.log", kLog);
  for (const bool unset : {true, false}) {
    SCOPED_TRACE(unset ? "TERM unset" : "TERM empty");
    RunOptions options{.args = {"bbs.log"}, .cwd = dir.path};
    if (unset) {
      options.unset = {"TERM"};
    } else {
      options.env = {{"TERM", ""}};
    }
    TerminalRun run = StartOnTerminal(ProgramPath("logproc"), options);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_EQ(RowText(run, 3), "03/15-0931MR 1231T NTSMN @NTSMN") << ScreenDump(run);
    EXPECT_EQ(RowText(run, 4), "03/15-0934MKT 1231 delivered by phone") << ScreenDump(run);
  }
}

// With no terminal at all and the standard output a file or pipe (a script,
// cron, the journal), what the program shows goes there as plain lines, its
// glyphs in UTF-8; the terminal's type does not matter there.
TEST(PlainOutput, AStandardOutputThatIsNoTerminalGetsOnlyPlainLines) {
  ScopedTempDir dir;
  WriteFileBytes("bbs.log", kLog);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  struct {
    std::vector<std::string> args;
    std::string term;
    int code;
    std::string out;
  } const kCases[] = {
      // The listing goes to its file; the screen was cleared and held nothing.
      {{"bbs.log", "LIST"}, "xterm", 0, ""},
      {{"bbs.log", "LIST"}, "dumb", 0, ""},
      {{"no-such.log", "LIST"}, "xterm", 0, "Not a Valid file name!\n"},
      {{"bbs.log", "fifo"}, "xterm", 5, "Runtime error 005 at 0000:0000.\n"},
      // Without a second name the listing is the screen's.
      {{"bbs.log"},
       "xterm",
       0,
       "\n\n03/15-0931MR 1231T NTSMN @NTSMN\n03/15-0934MKT 1231 delivered by phone\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " TERM=" + c.term);
    ProcessResult result = RunProcess(ProgramPath("logproc"),
                                      {.args = c.args, .cwd = dir.path, .env = {{"TERM", c.term}}});
    EXPECT_EQ(result.exit_code, c.code) << Describe(result);
    EXPECT_EQ(result.out, c.out) << Describe(result);
  }
  EXPECT_EQ(ReadFileBytes("LIST"), Crlf({"", "", "03/15-0931MR 1231T NTSMN @NTSMN",
                                         "03/15-0934MKT 1231 delivered by phone ", ""}));
}

// A screen program driven by keys from a pipe leaves every screen it showed,
// as it stood when it was left, in the order shown; glyphs of the PC's
// box characters in UTF-8.
TEST(PlainOutput, PipedKeysLeaveEveryScreenAsPlainLines) {
  ScopedTempDir dir;
  ProcessResult result = RunProcess(ProgramPath("fwdmaint"), {.cwd = dir.path}, " s*.fwd\nq");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << Describe(result);
  std::size_t at = 0;
  for (std::string_view text :
       {"Press any key...", "(s)  Sort only", "*.fwd\n\u2554\u2550", "(q)  Quit - Return to DOS"}) {
    at = result.out.find(text, at);
    EXPECT_NE(at, std::string::npos) << text << "\n" << Describe(result);
  }
  EXPECT_EQ(result.out.back(), '\n');
}

}  // namespace
}  // namespace sysopkit
