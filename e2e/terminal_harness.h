// End-to-end test harness: real programs on a real terminal emulator, and
// plain process runs.
//
// StartOnTerminal runs a program on a pseudo-terminal of 80 x 25 (forkpty;
// RunOptions may give another size, and ResizeTerminal changes it as a
// window's resize does) in its own session, with TERM=xterm (vt52 for a
// VT52 run) and LANG=C.UTF-8
// (LC_ALL, LC_CTYPE, COLUMNS, LINES and every SYSOPKIT_* variable of the
// test's own environment are removed, then the run's extra variables are
// set and those it names to unset removed), every signal at its default
// action and none blocked, in the given working directory.
// Everything the program writes is fed into libvterm (UTF-8 input on), or,
// for a run that plays a VT52 (RunOptions::vt52), read as a VT52 reads it and
// told to libvterm in its own terms; libvterm's
// answers to terminal queries go back to the program (unless the options say
// not) as the program's output is read, that is during the waits below. A test reads the cells
// of that emulated screen, types keys, and waits, always with a deadline, for
// a text to appear or for the program to exit. Waits read the pty with poll()
// as they go; between waits nothing is read, so a test sees the screen as it
// was at the end of its last wait. The destructor kills the program's process
// group (SIGKILL) and reaps the program, so a broken program fails its test in
// seconds and never outlives it.
//
// Places are (column, row), both counted from 1 at the top left, as the
// programs count them. Cell texts are UTF-8; an empty cell reads as a blank.
//
// Waits return testing::AssertionResult: wrap them in ASSERT_TRUE so that a
// timeout fails the test with the wanted text and a dump of the screen:
//
//   sysopkit::TerminalRun run =
//       sysopkit::StartOnTerminal(sysopkit::ProgramPath("fwdmaint"), {.cwd = dir.path});
//   ASSERT_TRUE(WaitForText(run, "Press any key"));
//   TypeKeys(run, "a");
//   ASSERT_TRUE(WaitForTextAt(run, 1, 3, "Callsign"));
//   EXPECT_TRUE(IsBold(run, 1, 3));
//   TypeKeys(run, "q");
//   ASSERT_TRUE(WaitForExitCode(run, 0));   // reads all output left, then checks
//   EXPECT_EQ(RowText(run, 25), "");
//
// A wait is satisfied by the screen as it already is: after typing a key,
// wait for something the key changes, not for text that was there before.
//
// The tests live in e2e/ and are built into one executable, e2e_test
// (e2e/CMakeLists.txt), which depends on every program of the suite, so they
// are built first. A test finds a program by name with ProgramPath, in the
// build's bin directory, which the harness gets as its one compile
// definition, SYSOPKIT_BIN_DIR. Tests that need files use ScopedTempDir and
// pass its path as the run's cwd.
//
// RunProcess is the plain runner for programs of the standard input and
// output: given arguments, standard-input bytes, working directory and extra
// environment (prepared the same way, TERM and LANG included), it
// captures the standard output and error and the exit code, killing the
// program when its deadline passes. The program gets no controlling terminal.
// It leaves SIGPIPE ignored in the test process, so that a program that ends
// without reading all its input does not end the test.
//
// Neither service ends the test process; a harness failure that is not a
// wait's (forkpty, pipe or fork failing) throws std::runtime_error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/screen/screen_size.h"  // the emulated terminal is the PC screen

struct VTerm;
struct VTermScreen;

namespace sysopkit {

// The deadline of every wait unless a test gives its own.
constexpr std::chrono::milliseconds kDefaultWait{10000};

// How a program is started: its arguments (argv[1] on), working directory
// ("" keeps the test's own) and variables added to its environment. The
// {} initializers let a test name only what it sets: {.cwd = dir.path}.
struct RunOptions {
  std::vector<std::string> args{};
  std::string cwd{};
  std::vector<std::pair<std::string, std::string>> env{};
  // Variables taken out of the environment after env is set (TERM, to run
  // with none).
  std::vector<std::string> unset{};
  int columns = kScreenColumns;  // the terminal's size at the start (StartOnTerminal)
  int rows = kScreenRows;
  // StartOnTerminal: what the terminal shows when the program starts, as the
  // bytes that drew it (a shell's earlier output), fed to the emulator first;
  // the cursor stands where they leave it.
  std::string shown_before{};
  // StartOnTerminal: whether the emulator's answers to terminal queries
  // (the cursor place, device attributes) go back to the program; false
  // plays a terminal that answers nothing.
  bool answers = true;
  // StartOnTerminal: the terminal is a DEC VT52 (TERM=vt52 unless env says
  // otherwise): its escape sequences are ESC Y and the row and column as
  // characters from 32 on, ESC H (home), J (clear to the end of the
  // screen), K (of the line), A to D (cursor up, down, right, left) and I
  // (reverse line feed); every other ESC and the byte after it are taken in
  // and show nothing, as on the VT52, and its characters show as they come.
  // It has no attributes, so IsBold is never true.
  bool vt52 = false;
};

// What a VT52 makes of bytes, in ECMA-48 for libvterm (see RunOptions::vt52);
// pending holds an escape sequence cut off at the end of bytes, to be
// continued by the next call.
std::string Vt52AsEcma48(std::string& pending, std::string_view bytes);

// A program running on an emulated 80 x 25 terminal. Move-only; the
// destructor kills and reaps the program if it is still there.
struct TerminalRun {
  TerminalRun() = default;
  TerminalRun(TerminalRun&& other) noexcept;
  TerminalRun& operator=(TerminalRun&& other) noexcept;
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun();

  std::string program;         // the path it was started from, for messages
  pid_t pid = -1;              // also its process group; -1 once reaped
  int master_fd = -1;          // the pty's master side
  bool pty_closed = false;     // the pty read EIO: no program holds it any more
  std::size_t bytes_read = 0;  // of the program's output, so far
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool vt52 = false;         // as RunOptions::vt52
  std::string vt52_pending;  // of Vt52AsEcma48

  bool exited = false;  // reaped; then exit_code or term_signal holds the end
  int exit_code = -1;   // the exit code, -1 if ended by a signal
  int term_signal = 0;  // the signal that ended it, 0 if it exited
};

// The path of a built program of the suite (or the probe), by name: the
// build's bin directory and the name (the name alone in a harness built
// without SYSOPKIT_BIN_DIR).
std::string ProgramPath(std::string_view name);

// Starts program (a path) on a new pty of 80 x 25 (or the size the options
// give). Throws std::runtime_error if the pty or the process cannot be made;
// an exec failure shows as exit 127.
TerminalRun StartOnTerminal(const std::string& program, const RunOptions& options = {});

// The text of the cell at (column, row) as UTF-8; " " for an empty cell.
std::string CellText(const TerminalRun& run, int column, int row);

// The text of width cells from (column, row) to the right, each cell as
// CellText gives it; the range must stay within the row.
std::string TextAt(const TerminalRun& run, int column, int row, int width);

// The whole row (80 cells) without its trailing blanks.
std::string RowText(const TerminalRun& run, int row);

// Whether the cell at (column, row) is high intensity (bold).
bool IsBold(const TerminalRun& run, int column, int row);

// Whether no cell (NoneBold) or every cell (AllBold) of the width cells from
// (column, row) on is high intensity.
bool NoneBold(const TerminalRun& run, int column, int row, int width);
bool AllBold(const TerminalRun& run, int column, int row, int width);

// The cursor's place as (column, row).
std::pair<int, int> CursorPlace(const TerminalRun& run);

// The 25 rows numbered, with the cursor's place: for failure messages.
std::string ScreenDump(const TerminalRun& run);

// Whether text stands within one row anywhere on the screen as it is now.
bool ScreenHolds(const TerminalRun& run, std::string_view text);

// Resizes the terminal as a window is resized: what the program wrote so far
// is read in at the old size, then the emulator and the pty take the new one
// and the kernel sends the program SIGWINCH. An emulator smaller than 80 x 25
// keeps what fits (rows above the cursor leave through the top); its cells
// beyond the size read as blanks. Throws std::runtime_error if the pty
// refuses the size.
void ResizeTerminal(TerminalRun& run, int columns, int rows);

// The emulated terminal's size as (columns, rows).
std::pair<int, int> TerminalSize(const TerminalRun& run);

// Types keys: writes the bytes to the program's terminal as a keyboard would
// ("\r" is Enter, "\x1b[A" cursor up, "\x03" Ctrl-C). Throws
// std::runtime_error if the pty cannot take them.
void TypeKeys(TerminalRun& run, std::string_view bytes);

// Reads the program's output until the screen satisfies condition (checked
// first on the screen as it is); fails with what and the screen dump when the
// deadline passes, or at once when the program has ended and its output is
// all read without the condition holding. The base of the waits below.
[[nodiscard]] testing::AssertionResult WaitUntil(TerminalRun& run,
                                                 const std::function<bool()>& condition,
                                                 const std::string& what,
                                                 std::chrono::milliseconds timeout = kDefaultWait);

// Waits until text appears within one row, anywhere on the screen.
[[nodiscard]] testing::AssertionResult WaitForText(
    TerminalRun& run, std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);

// Waits until the cells from (column, row) on read text (one cell per code
// point of text).
[[nodiscard]] testing::AssertionResult WaitForTextAt(
    TerminalRun& run, int column, int row, std::string_view text,
    std::chrono::milliseconds timeout = kDefaultWait);

// Waits until the program has exited and everything it wrote is on the
// screen (the pty reads EIO); then run.exited, run.exit_code and
// run.term_signal tell how it ended. Fails with the dump on timeout.
[[nodiscard]] testing::AssertionResult WaitForExit(
    TerminalRun& run, std::chrono::milliseconds timeout = kDefaultWait);

// WaitForExit, and fails with the dump unless it exited with code.
[[nodiscard]] testing::AssertionResult WaitForExitCode(
    TerminalRun& run, int code, std::chrono::milliseconds timeout = kDefaultWait);

// What a plain process run gave.
struct ProcessResult {
  std::string out;         // its standard output
  std::string err;         // its standard error
  int exit_code = -1;      // -1 if it ended by a signal
  int term_signal = 0;     // the signal that ended it (SIGKILL after a timeout)
  bool timed_out = false;  // the deadline passed and it was killed
};

// Runs program with options, stdin_bytes as its whole standard input (then
// end of file), and captures its output. The program runs in a session of
// its own without a controlling terminal; when the deadline passes its
// process group is killed and timed_out is set. Throws std::runtime_error if
// pipes or the process cannot be made; an exec failure shows as exit 127.
ProcessResult RunProcess(const std::string& program, const RunOptions& options = {},
                         std::string_view stdin_bytes = {},
                         std::chrono::milliseconds timeout = kDefaultWait);

// The result as text (code, signal, output and error) for failure messages:
// EXPECT_EQ(result.exit_code, 0) << Describe(result);
std::string Describe(const ProcessResult& result);

}  // namespace sysopkit
