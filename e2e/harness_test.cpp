// Tests of the harness itself, against terminal_probe, so that a fault of the
// harness is not mistaken for a fault of a program.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

using std::chrono::milliseconds;

// Exercises both ways the harness runs a program, on an emulated terminal and as a plain process
// with captured output. Terminal tests mostly begin with StartProbe, type a key that picks the
// probe's next act, and wait for its effect before reading rows, cursor or exit code, because
// output arrives on its own time. RunProcess tests need no such waits: they get one finished
// result. Places count from 1 and are given column first, then row.
const std::string kProbe = ProgramPath("terminal_probe");

// A probe on the terminal with its test screen drawn.
TerminalRun StartProbe(RunOptions options = {}) {
  // The options are a copy, so a caller may set just a size or a directory and still get the test
  // screen.
  if (options.args.empty()) options.args = {"screen", "first-arg"};
  TerminalRun run = StartOnTerminal(kProbe, options);
  // ASSERT_TRUE cannot stand in a function that returns a value, so when READY is missing the test
  // goes on and its own checks fail too.
  EXPECT_TRUE(WaitForText(run, "READY"));
  return run;
}

// True when the process is gone or a zombie: it runs no more.
bool IsDead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
  // counts. In "42 (a) b) Z 1" it is at index 8 and the state letter at index 10.
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(TerminalHarness, ReadsTextPlacesAndIntensity) {
  TerminalRun run = StartProbe();
  EXPECT_EQ(TextAt(run, 5, 3, 15), "BOLD TEXT plain");
  EXPECT_EQ(CellText(run, 5, 3), "B");
  // RowText keeps the blanks before the text, four here because it begins in column 5, and drops
  // those after it.
  EXPECT_EQ(RowText(run, 3), "    BOLD TEXT plain");
  EXPECT_EQ(CellText(run, 1, 1), " ");
  EXPECT_EQ(RowText(run, 4), "");
  struct {
    int column;
    bool bold;
  } const cells[] = {{4, false}, {5, true}, {13, true}, {14, false}, {15, false}, {19, false}};
  // The nine characters of BOLD TEXT fill columns 5 to 13, so the cells checked lie on both sides
  // of each edge.
  for (const auto& c : cells) {
    EXPECT_EQ(IsBold(run, c.column, 3), c.bold) << "column " << c.column;
  }
  EXPECT_EQ(CursorPlace(run), std::make_pair(6, 12));
  EXPECT_TRUE(WaitForTextAt(run, 5, 3, "BOLD TEXT"));
  // This wait has to run out its whole time, hence the short limit. It fails because the text must
  // begin exactly at the given column.
  EXPECT_FALSE(WaitForTextAt(run, 4, 3, "BOLD", milliseconds(200)));
}

TEST(TerminalHarness, DecodesUtf8IntoCells) {
  TerminalRun run = StartProbe();
  EXPECT_EQ(CellText(run, 1, 10), "\u2591");
  EXPECT_EQ(CellText(run, 4, 10), "\u2588");
  EXPECT_EQ(CellText(run, 8, 10), "\u00fc");
  // The width counts cells, not bytes: these ten cells take 20 bytes of UTF-8.
  EXPECT_EQ(TextAt(run, 1, 10, 10), "\u2591\u2592\u2593\u2588 Gr\u00fc\u00dfe");
  EXPECT_TRUE(WaitForTextAt(run, 6, 10, "Gr\u00fc\u00dfe"));
}

TEST(TerminalHarness, GivesTheProgramItsTerminalArgumentsAndEnvironment) {
  // Set in the test's own process, so that relay=(none) below proves the variable is not handed
  // on. It must stay set until the program has started.
  setenv("SYSOPKIT_RELAY", "from-the-test-process", 1);
  TerminalRun run = StartProbe({.args = {"screen", "second word"},
                                .cwd = "/tmp",
                                .env = {{"PROBE_VAR", "value 1"}, {"LANG", "C.UTF-8"}}});
  unsetenv("SYSOPKIT_RELAY");
  EXPECT_EQ(RowText(run, 5), "cwd=/tmp");
  EXPECT_EQ(RowText(run, 6), "arg=second word");
  EXPECT_EQ(RowText(run, 7), "env=value 1 relay=(none)");
  EXPECT_EQ(RowText(run, 8), "size=80x25");
  EXPECT_EQ(RowText(run, 9), "term=xterm lang=C.UTF-8 lc_all=(none)");
}

TEST(TerminalHarness, StartsAtAGivenSizeAndResizesTheEmulatorAndThePty) {
  TerminalRun run = StartProbe({.args = {"screen", "x"}, .columns = 60, .rows = 20});
  EXPECT_EQ(RowText(run, 8), "size=60x20");
  EXPECT_EQ(TerminalSize(run), std::make_pair(60, 20));
  struct {
    int columns;
    int rows;
    const char* shown;
  } const sizes[] = {{40, 10, "size=40x10"}, {80, 25, "size=80x25"}, {100, 30, "size=100x30"}};
  for (const auto& size : sizes) {
    ResizeTerminal(run, size.columns, size.rows);
    EXPECT_EQ(TerminalSize(run), std::make_pair(size.columns, size.rows));
    // TerminalSize tells nothing of what the program sees; the row written after this key does.
    // Each size differs from the one before, so old text on row 8 cannot pass.
    TypeKeys(run, "s");
    ASSERT_TRUE(WaitForTextAt(run, 1, 8, size.shown));
  }
}

// A VT52's sequences become libvterm's, also when cut between two reads;
// what a VT52 does not know shows nothing, and an ECMA-48 sequence sent to
// it shows its bytes after ESC [ as text, as a VT52 shows them.
TEST(TerminalHarness, ReadsAVt52AsAVt52ReadsIt) {
  // ESC Y takes a row and a column, each sent as a character 32 above its value counted from 0:
  // '8' is 56, giving row 25, and 'o' is 111, giving column 80. Literals are split after \x1b
  // where the next letter is A to F, which the hex escape would otherwise take as a digit.
  struct {
    std::vector<std::string> reads;
    std::string ecma48;
  } const kCases[] = {
      {{"\x1bY  a"}, "\x1b[1;1Ha"},
      {{"\x1bY8o", "x"}, "\x1b[25;80Hx"},
      {{"\x1b", "Y", "!", "\"b"}, "\x1b[2;3Hb"},
      {{"\x1bH\x1bJ\x1bK"}, "\x1b[H\x1b[J\x1b[K"},
      {{"\x1b"
        "A\x1b"
        "B\x1b"
        "C\x1b"
        "D\x1b"
        "I"},
       "\x1b[A\x1b[B\x1b[C\x1b[D\x1bM"},
      {{"\x1b=\x1b"
        "Fq\x1b"
        "G\r\n"},
       "q\r\n"},
      {{"\x1b[2;3H"}, "2;3H"},
  };
  for (const auto& c : kCases) {
    // Holds the start of an unfinished sequence from one read to the next, so it must outlive the
    // inner loop yet begin empty for each case.
    std::string pending;
    std::string ecma48;
    for (const std::string& read : c.reads) ecma48 += Vt52AsEcma48(pending, read);
    EXPECT_EQ(ecma48, c.ecma48) << testing::PrintToString(c.reads);
    EXPECT_EQ(pending, "") << testing::PrintToString(c.reads);
  }
}

TEST(TerminalHarness, TypedKeysArriveAsBytes) {
  TerminalRun run = StartProbe();
  TypeKeys(run, "a\x1b[A\x03\r");
  // 03 and 0D show that the terminal neither turned Ctrl-C into a signal nor the carriage return
  // into a line feed.
  ASSERT_TRUE(WaitForTextAt(run, 1, 14, "keys: 61 1B 5B 41 03 0D"));
}

TEST(TerminalHarness, AnswersTerminalQueries) {
  TerminalRun run = StartProbe();
  TypeKeys(run, "d");
  // A cursor report gives the row first, the reverse of CursorPlace.
  ASSERT_TRUE(WaitForTextAt(run, 1, 16, "dsr=2;20"));
}

// What the terminal showed before the program: its text and the cursor,
// which the program's query then finds there.
TEST(TerminalHarness, StartsOnWhatTheTerminalShowedBefore) {
  TerminalRun run = StartOnTerminal(kProbe, {.args = {"hang"}, .shown_before = "old\r\nprompt$ "});
  EXPECT_EQ(RowText(run, 1), "old");
  EXPECT_EQ(RowText(run, 2), "prompt$");
  // The prompt is eight characters with its closing blank, so the cursor is in column 9 although
  // RowText drops that blank.
  EXPECT_EQ(CursorPlace(run), std::make_pair(9, 2));
}

TEST(TerminalHarness, ReadsAllOutputAfterTheExit) {
  TerminalRun run = StartProbe();
  TypeKeys(run, "x");
  ASSERT_TRUE(WaitForExitCode(run, 3));
  EXPECT_TRUE(run.exited);
  // Output may still be unread when the program ends. The wait for the exit code must take it all
  // in, or these last rows would be missing.
  EXPECT_EQ(RowText(run, 24), "line 300");
  EXPECT_EQ(RowText(run, 25), "LAST");
}

TEST(TerminalHarness, ReportsTheExitCode) {
  TerminalRun run = StartProbe();
  TypeKeys(run, "q");
  // A wrong code is asked for on purpose, to get the failure message; the real code is still
  // recorded in the run.
  testing::AssertionResult wrong = WaitForExitCode(run, 0);
  EXPECT_FALSE(wrong);
  EXPECT_EQ(run.exit_code, 7);
  EXPECT_NE(std::string(wrong.message()).find("BYE"), std::string::npos) << wrong.message();
}

TEST(TerminalHarness, TimeoutFailsWithTheScreenDump) {
  TerminalRun run = StartProbe();
  testing::AssertionResult result = WaitForText(run, "NEVER SHOWN", milliseconds(200));
  ASSERT_FALSE(result);
  std::string message = result.message();
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  EXPECT_NE(message.find("NEVER SHOWN"), std::string::npos) << message;
  EXPECT_NE(message.find("12|READY"), std::string::npos) << message;
  EXPECT_NE(message.find("bold 5-13"), std::string::npos) << message;
}

TEST(TerminalHarness, WaitFailsOnceTheProgramHasEnded) {
  TerminalRun run = StartProbe();
  TypeKeys(run, "e");
  // Uses the default time limit: the message must name the program's end, not a timeout, and the
  // wait itself records the exit code.
  testing::AssertionResult result = WaitForText(run, "NEVER SHOWN");
  ASSERT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("ended before"), std::string::npos)
      << result.message();
  EXPECT_EQ(run.exit_code, 0);
}

TEST(TerminalHarness, TeardownKillsTheProgramAndItsChildren) {
  pid_t program = 0, child = 0;
  {
    // Declared in an inner block so that its destructor runs before the checks below, which need
    // the two pids kept outside.
    TerminalRun run = StartProbe();
    TypeKeys(run, "h");
    ASSERT_TRUE(WaitForText(run, "HANG "));
    // Skips the five characters of "HANG ", leaving the two pids.
    std::istringstream pids(RowText(run, 20).substr(5));
    pids >> program >> child;
    ASSERT_GT(program, 0);
    ASSERT_GT(child, 0);
    // Signal 0 sends nothing and only asks whether the pid exists. A zombie still counts as
    // existing, so the same call failing after the block shows that the program was reaped.
    ASSERT_EQ(kill(program, 0), 0);
  }
  // The program is reaped, not left a zombie.
  EXPECT_EQ(kill(program, 0), -1);
  // The child was killed; whoever inherited it may not have reaped it yet.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!IsDead(child) && std::chrono::steady_clock::now() < deadline) {
    // With no descriptors, poll just sleeps for 10 ms.
    poll(nullptr, 0, 10);
  }
  EXPECT_TRUE(IsDead(child)) << "pid " << child;
}

TEST(TerminalHarness, ExecFailureShowsAsExit127) {
  TerminalRun run = StartOnTerminal("/nonexistent/program");
  // The start itself reports no error; a failed exec is seen only through the exit code and the
  // text on the screen.
  ASSERT_TRUE(WaitForExitCode(run, 127));
  EXPECT_TRUE(WaitForText(run, "cannot execute", milliseconds(100)));
}

TEST(ProcessRunner, CapturesOutputErrorAndExitCode) {
  setenv("SYSOPKIT_RELAY", "from-the-test-process", 1);
  ProcessResult result = RunProcess(
      kProbe, {.args = {"stdio", "4"}, .cwd = "/tmp", .env = {{"PROBE_VAR", "v"}}}, "in\nput");
  unsetenv("SYSOPKIT_RELAY");
  EXPECT_EQ(result.exit_code, 4) << Describe(result);
  // The probe's own lines come first, then the input unchanged, with no line end added after
  // "put".
  EXPECT_EQ(result.out, "cwd=/tmp\nenv=v relay=(none)\nleader=yes\nin\nput");
  EXPECT_EQ(result.err, "in\nput");
  EXPECT_FALSE(result.timed_out);
}

TEST(ProcessRunner, LargeInputAndOutputDoNotDeadlock) {
  std::string input;
  // About a megabyte is far more than a pipe holds by default. The probe copies it to both
  // outputs, so a runner that wrote all the input before reading would block for good.
  for (int i = 0; input.size() < 1000000; ++i) input += "line " + std::to_string(i) + "\n";
  ProcessResult result = RunProcess(kProbe, {.args = {"stdio", "0"}}, input);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err.size(), input.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both long strings.
  EXPECT_TRUE(result.err == input);
  EXPECT_TRUE(result.out.ends_with(input));
}

TEST(ProcessRunner, KillsAProgramPastItsDeadline) {
  ProcessResult result = RunProcess(kProbe, {.args = {"hang"}}, "", milliseconds(300));
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.term_signal, SIGKILL);
  // An end by signal leaves no exit code, which is given as -1.
  EXPECT_EQ(result.exit_code, -1);
}

TEST(ProcessRunner, ReportsTheEndBySignalAndExecFailure) {
  ProcessResult killed = RunProcess(kProbe, {.args = {"selfkill"}});
  EXPECT_EQ(killed.term_signal, SIGTERM) << Describe(killed);
  EXPECT_EQ(killed.exit_code, -1);
  // Together with term_signal, this tells a program that died by a signal of its own from one
  // killed at the deadline.
  EXPECT_FALSE(killed.timed_out);

  ProcessResult missing = RunProcess("/nonexistent/program");
  EXPECT_EQ(missing.exit_code, 127) << Describe(missing);
}

}  // namespace
}  // namespace sysopkit
