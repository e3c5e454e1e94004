// The terminal the screen programs are given: a type that cannot place the
// cursor is refused before anything is drawn; no type at all is ECMA-48; a
// standard output that is no terminal gets plain lines and no control
// sequence.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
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

// The screen's 25 rows as the emulator shows them.
std::vector<std::string> ScreenRows(const TerminalRun& run) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(TextAt(run, 1, row, kScreenColumns));
  return rows;
}

constexpr std::string_view kPressAnyKey = "Press any key...";
constexpr std::string_view kPickAnOption = "Pick an Option by Pressing indicated Key.";

// fwdmaint's menu, as an xterm shows it, for a run of options.
std::vector<std::string> FwdmaintMenu(TerminalRun& run) {
  EXPECT_TRUE(WaitForText(run, kPressAnyKey));
  TypeKeys(run, " ");
  EXPECT_TRUE(WaitForTextAt(run, 18, 24, kPickAnOption));
  return ScreenRows(run);
}

// A VT52 places its cursor with ESC Y and knows no ECMA-48: the screens
// drawn for it read on it as an xterm shows them, the scrolling of a long
// listing too (its 25 rows scroll whole).
TEST(TerminalType, AVt52GetsTheScreenInItsOwnLanguage) {
  ScopedTempDir dir;
  std::string log;
  for (int n = 1399; n >= 1000; --n) log += "03/15-0807MS " + std::to_string(n) + "T NTSMN x\r\n";
  WriteFileBytes("bbs.log", log);
  std::vector<std::string> screens[2];
  for (const bool vt52 : {false, true}) {
    SCOPED_TRACE(vt52 ? "vt52" : "xterm");
    TerminalRun menu = StartOnTerminal(ProgramPath("fwdmaint"), {.cwd = dir.path, .vt52 = vt52});
    std::vector<std::string>& shown = screens[vt52 ? 1 : 0];
    shown = FwdmaintMenu(menu);
    TypeKeys(menu, "q");
    ASSERT_TRUE(WaitForExitCode(menu, 0));
    TerminalRun listing = StartOnTerminal(ProgramPath("logproc"),
                                          {.args = {"bbs.log"}, .cwd = dir.path, .vt52 = vt52});
    ASSERT_TRUE(WaitForExitCode(listing, 0));
    EXPECT_EQ(RowText(listing, 23), "03/15-0807MS 1399T NTSMN x") << ScreenDump(listing);
    const std::vector<std::string> rows = ScreenRows(listing);
    shown.insert(shown.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(screens[1], screens[0]);
}

// While the terminal is smaller than 80 x 25 it shows the size it needs and
// the size it is in place of the screen; the program goes on, its keys
// too, and the whole screen comes as soon as the terminal is large enough.
TEST(TerminalSize, ATerminalTooSmallShowsItsSizeUntilTheScreenFits) {
  ScopedTempDir dir;
  TerminalRun reference = StartOnTerminal(ProgramPath("fwdmaint"), {.cwd = dir.path});
  const std::vector<std::string> menu = FwdmaintMenu(reference);

  TerminalRun run =
      StartOnTerminal(ProgramPath("fwdmaint"), {.cwd = dir.path, .columns = 50, .rows = 12});
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "The screen needs a terminal of 80 x 25 or more;"));
  ASSERT_TRUE(WaitForTextAt(run, 1, 2, "this one is 50 x 12."));
  ResizeTerminal(run, 80, 24);
  ASSERT_TRUE(WaitForTextAt(run, 1, 2, "this one is 80 x 24."));
  TypeKeys(run, " ");  // taken by the title's key wait, unseen
  ResizeTerminal(run, kScreenColumns, kScreenRows);
  ASSERT_TRUE(WaitUntil(
      run, [&] { return ScreenRows(run) == menu; }, "the whole menu"));
  EXPECT_FALSE(ScreenHolds(run, "this one is")) << ScreenDump(run);
  ResizeTerminal(run, 79, 25);
  ASSERT_TRUE(WaitForTextAt(run, 1, 2, "this one is 79 x 25."));
  EXPECT_FALSE(ScreenHolds(run, std::string(kPickAnOption))) << ScreenDump(run);
  TypeKeys(run, "q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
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
