/*
 * Runs programs under test in two ways, on a pseudo-terminal whose output feeds a libvterm screen
 * or with pipes on the three standard streams, and reports what they show and how they end. Both
 * ways build an ExecPlan before the fork and share the code that kills and reaps. On a terminal,
 * the waits and TypeKeys drive everything: Pump moves output into the emulator and CheckChild
 * notes the exit, so the screen readers see what has been pumped so far. TerminalRun owns the
 * child, the pty's master side and the emulator, and its destructor ends all three.
 */
#include "e2e/terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace sysopkit {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a wait blocks in poll() before it looks at the child again.
constexpr std::chrono::milliseconds kPollSlice{50};

// Reads errno, so call it straight after the failed call, before anything else can change it.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The test's environment without the variables a run sets itself, then
// TERM, LANG and the run's own variables, less those it unsets.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view var(*e);
    std::string_view name = var.substr(0, var.find('='));
    // LC_ALL and LC_CTYPE outrank LANG, so leaving them in would defeat the LANG set below.
    if (name == "TERM" || name == "LANG" || name == "LC_ALL" || name == "LC_CTYPE" ||
        name == "COLUMNS" || name == "LINES" || name.starts_with("SYSOPKIT_")) {
      continue;
    }
    env.emplace_back(var);
  }
  // Erasing before adding keeps one entry per name, so the program cannot pick up an older value
  // of the same variable.
  auto set = [&env](const std::string& name, const std::string& value) {
    std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& v) { return v.starts_with(prefix); });
    env.push_back(prefix + value);
  };
  set("TERM", options.vt52 ? "vt52" : "xterm");
  set("LANG", "C.UTF-8");
  // The run's own variables come after the defaults and may replace TERM or LANG. The unset names
  // come last, so a name both set and unset ends up absent.
  for (const auto& [name, value] : options.env) set(name, value);
  for (const std::string& name : options.unset) {
    std::erase_if(env, [&](const std::string& v) { return v.starts_with(name + "="); });
  }
  return env;
}

// The pointers borrow from strings, which must outlive the result and stay unchanged: adding a
// string could move them all. The null pointer at the end is how execve() finds the end of a list.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Prepared before fork, so the child only calls async-signal-safe functions.
struct ExecPlan {
  std::vector<std::string> argv_strings;
  std::vector<std::string> env_strings;
  // These point into argv_strings and env_strings of the same plan. Moving a plan keeps them
  // valid, as a moved vector keeps its elements in place; a copy would still point into the plan
  // it was copied from.
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;
  std::string program;
};

ExecPlan MakePlan(const std::string& program, const RunOptions& options) {
  ExecPlan plan;
  plan.program = program;
  plan.cwd = options.cwd;
  plan.argv_strings.push_back(program);
  for (const std::string& a : options.args) plan.argv_strings.push_back(a);
  plan.env_strings = ChildEnvironment(options);
  // Taken once both string lists are complete, since a later push_back could reallocate them and
  // leave these pointers dangling.
  plan.argv = CStrings(plan.argv_strings);
  plan.envp = CStrings(plan.env_strings);
  return plan;
}

void ChildWrite(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// In the child: default signal handling and mask, the working directory,
// then the program. Never returns.
[[noreturn]] void ExecChild(const ExecPlan& plan) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // An ignored signal stays ignored across execve(), so without this the program would inherit the
  // SIGPIPE setting that RunProcess makes in the test. The calls for SIGKILL and SIGSTOP fail,
  // which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask also survives execve(); a signal blocked in the test would stay blocked in the
  // program.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0) {
    ChildWrite("harness: cannot change to the working directory\n");
    // _exit() skips the exit handlers and stdio buffers copied from the test by the fork, which
    // exit() would run and flush a second time. A shell also uses 127 for a command it cannot
    // find.
    _exit(127);
  }
  execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  ChildWrite("harness: cannot execute the program\n");
  _exit(127);
}

// Splits a wait status so that one of the two values tells the story: exit(3) gives code 3 and
// signal 0, a death by SIGKILL gives code -1 and signal 9.
void SetExit(int status, int& exit_code, int& term_signal) {
  if (WIFEXITED(status)) {
    exit_code = WEXITSTATUS(status);
    term_signal = 0;
  } else {
    exit_code = -1;
    term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

// If the child has exited: kills what is left of its process group (the
// unreaped leader keeps the group's number from being reused), reaps it and
// gives true.
bool ReapIfExited(pid_t pid, int& exit_code, int& term_signal) {
  // Zeroed because waitid() with WNOHANG also returns 0 when the child still runs; si_pid then
  // stays 0 and differs from pid. WNOWAIT leaves the child unreaped for the waitpid() below.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid) {
    return false;
  }
  // A negative number addresses the process group, whose number is the child's pid because the
  // child leads its own session. Descendants left in that group would otherwise keep the pty or
  // pipes open.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  SetExit(status, exit_code, term_signal);
  return true;
}

// Kills the child's process group and reaps the child. A child that has not
// yet made its own session (forkpty has only just returned) has no group of
// that number: it is killed by its own.
void KillAndReap(pid_t pid, int& exit_code, int& term_signal) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  // A signal may interrupt the wait; giving up then would leave status at 0, which reads as a
  // normal exit with code 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  SetExit(status, exit_code, term_signal);
}

// The user pointer carries the descriptor number itself, not an address, so it stays right when
// the TerminalRun is moved.
void ForwardToProgram(const char* bytes, size_t len, void* user) {
  // libvterm's answers to queries (cursor place, device attributes): short,
  // so a full pty just drops them as a real line would be slow to take them.
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(user));
  while (len > 0) {
    ssize_t n = write(fd, bytes, len);
    if (n <= 0) return;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
}

void DropAnswers(const char*, size_t, void*) {}

// Columns and rows count from 1. The bounds are the fixed screen constants, not the size the run
// was started with or resized to.
void CheckPlace(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) {
    throw std::out_of_range("no cell at (" + std::to_string(column) + ", " + std::to_string(row) +
                            ")");
  }
}

// Encodes one code point in one to four bytes. U+2550 takes the third branch: 0xE0 | 2, 0x80 |
// 0x15 and 0x80 | 0x10 give E2 95 90.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Turns a place counted from 1, column first, into libvterm's position counted from 0, row first:
// column 5, row 2 becomes {1, 4}.
VTermScreenCell Cell(const TerminalRun& run, int column, int row) {
  CheckPlace(column, row);
  VTermScreenCell cell{};
  VTermPos pos{row - 1, column - 1};
  vterm_screen_get_cell(run.screen, pos, &cell);
  return cell;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). In C3 A9 the first is counted
// and the second is not, giving one code point.
size_t CodePoints(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Gives the program's bytes to the emulator, as the terminal it plays reads them.
void Feed(TerminalRun& run, std::string_view bytes) {
  // A VT52 sequence may be split between two reads, so its unfinished start is kept in the run
  // until the next call.
  if (run.vt52) {
    const std::string ecma48 = Vt52AsEcma48(run.vt52_pending, bytes);
    vterm_input_write(run.vt, ecma48.data(), ecma48.size());
  } else {
    vterm_input_write(run.vt, bytes.data(), bytes.size());
  }
}

// Reads what the pty has, for at most wait, into the emulator; notes EIO.
void Pump(TerminalRun& run, std::chrono::milliseconds wait) {
  if (run.pty_closed) return;
  pollfd p{run.master_fd, POLLIN, 0};
  int ready = poll(&p, 1, static_cast<int>(wait.count()));
  // A timeout and an interrupted poll() end alike; the callers loop and try again. A hangup makes
  // poll() return above 0 though it was not asked for, so the read below gets to see the end.
  if (ready <= 0) return;
  char buffer[8192];
  // Reads until the pty is empty, which relies on the master being non-blocking; a blocking read
  // would hang here past the wait.
  for (;;) {
    ssize_t n = read(run.master_fd, buffer, sizeof buffer);
    if (n > 0) {
      Feed(run, std::string_view(buffer, static_cast<size_t>(n)));
      run.bytes_read += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    run.pty_closed = true;  // EIO (or 0): every holder of the slave side is gone
    return;
  }
}

// Exit and the closing of the pty are noted apart, as either can come first: a descendant may hold
// the terminal after the program ends. The pid is dropped once reaped because the system may give
// the number to another process.
void CheckChild(TerminalRun& run) {
  if (run.exited || run.pid < 0) return;
  if (ReapIfExited(run.pid, run.exit_code, run.term_signal)) {
    run.exited = true;
    run.pid = -1;
  }
}

std::string EndText(const TerminalRun& run) {
  if (!run.exited) return "still running";
  if (run.term_signal != 0) return "ended by signal " + std::to_string(run.term_signal);
  return "exited with code " + std::to_string(run.exit_code);
}

// Ends the program (killed when it still runs) and frees its terminal.
void EndRun(TerminalRun& run) {
  // Each resource is reset after its release, so a second call or a moved-from run finds nothing
  // to do.
  if (run.pid > 0 && !run.exited) {
    KillAndReap(run.pid, run.exit_code, run.term_signal);
    run.exited = true;
  }
  run.pid = -1;
  if (run.master_fd >= 0) close(run.master_fd);
  run.master_fd = -1;
  // This frees the screen as well, which belongs to the emulator, so run.screen is merely cleared
  // below.
  if (run.vt != nullptr) vterm_free(run.vt);
  run.vt = nullptr;
  run.screen = nullptr;
}

}  // namespace

// The assignment first runs EndRun on this new object, so the members must already hold their
// empty initial values.
TerminalRun::TerminalRun(TerminalRun&& other) noexcept { *this = std::move(other); }

TerminalRun& TerminalRun::operator=(TerminalRun&& other) noexcept {
  if (this != &other) {
    // Ends the program this run held before taking over the other, which would otherwise be left
    // running with its descriptor and emulator lost. The exchanges below leave other empty, so its
    // destructor does not kill the program that was taken.
    EndRun(*this);
    program = std::move(other.program);
    pid = std::exchange(other.pid, -1);
    master_fd = std::exchange(other.master_fd, -1);
    pty_closed = other.pty_closed;
    bytes_read = other.bytes_read;
    vt = std::exchange(other.vt, nullptr);
    screen = std::exchange(other.screen, nullptr);
    vt52 = other.vt52;
    vt52_pending = std::move(other.vt52_pending);
    exited = other.exited;
    exit_code = other.exit_code;
    term_signal = other.term_signal;
  }
  return *this;
}

TerminalRun::~TerminalRun() { EndRun(*this); }

TerminalRun StartOnTerminal(const std::string& program, const RunOptions& options) {
  ExecPlan plan = MakePlan(program, options);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  int master = -1;
  // The child gets the slave side as its standard input, output and error and as its controlling
  // terminal, in a new session. Passing the size here means the program finds it right from its
  // first look.
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) ExecChild(plan);

  TerminalRun run;
  run.program = program;
  run.pid = pid;
  run.master_fd = master;
  // Keeps the master out of programs started later; a copy held there would keep the terminal
  // alive after EndRun closes this one.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  run.vt52 = options.vt52;
  run.vt = vterm_new(options.rows, options.columns);
  vterm_set_utf8(run.vt, 1);
  if (options.answers) {
    vterm_output_set_callback(run.vt, ForwardToProgram,
                              reinterpret_cast<void*>(static_cast<intptr_t>(master)));
  } else {
    vterm_output_set_callback(run.vt, DropAnswers, nullptr);
  }
  run.screen = vterm_obtain_screen(run.vt);
  vterm_screen_enable_altscreen(run.screen, 1);
  vterm_screen_reset(run.screen, 1);
  // Goes to the emulator alone, as text already on the screen; the program never receives it. It
  // must follow the reset, which clears the screen.
  if (!options.shown_before.empty()) Feed(run, options.shown_before);
  return run;
}

// Rewrites VT52 escape sequences as the ECMA-48 ones libvterm understands and copies other bytes
// unchanged. The result covers the complete sequences; a cut-off one at the end goes to pending
// and is put before the bytes of the next call.
std::string Vt52AsEcma48(std::string& pending, std::string_view bytes) {
  std::string in = std::move(pending);
  in += bytes;
  pending.clear();
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '\x1b') {
      out += in[i++];
      continue;
    }
    const std::size_t left = in.size() - i;
    // ESC needs its command byte, and ESC Y two more for the place. If a read ends at ESC Y %,
    // those three bytes wait; when 0 arrives, the whole becomes a move to row 6, column 17.
    if (left < 2 || (in[i + 1] == 'Y' && left < 4)) {
      pending = in.substr(i);
      break;
    }
    const char command = in[i + 1];
    i += 2;
    switch (command) {
      case 'Y': {
        // A place is sent as 32 plus an offset from 0, so taking off 31 counts from 1: '%' is 37
        // and gives row 6. The cast keeps bytes above 127 from turning negative.
        const int row = static_cast<unsigned char>(in[i]) - 31;
        const int column = static_cast<unsigned char>(in[i + 1]) - 31;
        i += 2;
        // Below 32 is no place: the VT52 leaves its cursor.
        if (row >= 1 && column >= 1) {
          out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
        }
        break;
      }
      case 'H': out += "\x1b[H"; break;
      case 'J': out += "\x1b[J"; break;
      case 'K': out += "\x1b[K"; break;
      case 'A': out += "\x1b[A"; break;
      case 'B': out += "\x1b[B"; break;
      case 'C': out += "\x1b[C"; break;
      case 'D': out += "\x1b[D"; break;
      // Reverse line feed: up one row, scrolling down at the top, which ECMA-48 terminals know as
      // ESC M.
      case 'I': out += "\x1bM"; break;
      // Other commands are dropped with their ESC, so neither byte reaches the screen as text.
      default: break;
    }
  }
  return out;
}

// Gives a blank for an empty cell, the glyph with its combining characters for a filled one, and
// an empty string for the right half of a wide glyph.
std::string CellText(const TerminalRun& run, int column, int row) {
  VTermScreenCell cell = Cell(run, column, row);
  if (cell.chars[0] == 0) return " ";
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    if (cell.chars[i] == static_cast<uint32_t>(-1)) break;  // right half of a wide glyph
    AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

// Checks both ends before reading, so a span that leaves the screen throws. With a wide glyph in
// the span the text has fewer characters than width, as its right half adds nothing.
std::string TextAt(const TerminalRun& run, int column, int row, int width) {
  CheckPlace(column, row);
  if (width > 0) CheckPlace(column + width - 1, row);
  std::string text;
  for (int c = column; c < column + width; ++c) text += CellText(run, c, row);
  return text;
}

std::string RowText(const TerminalRun& run, int row) {
  std::string text = TextAt(run, 1, row, kScreenColumns);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool IsBold(const TerminalRun& run, int column, int row) {
  return Cell(run, column, row).attrs.bold != 0;
}

bool NoneBold(const TerminalRun& run, int column, int row, int width) {
  for (int c = column; c < column + width; ++c) {
    if (IsBold(run, c, row)) return false;
  }
  return true;
}

bool AllBold(const TerminalRun& run, int column, int row, int width) {
  for (int c = column; c < column + width; ++c) {
    if (!IsBold(run, c, row)) return false;
  }
  return true;
}

std::pair<int, int> CursorPlace(const TerminalRun& run) {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(run.vt), &pos);
  return {pos.col + 1, pos.row + 1};
}

std::string ScreenDump(const TerminalRun& run) {
  auto [column, row] = CursorPlace(run);
  std::string dump = run.program + " (" + EndText(run) + "), cursor at (" + std::to_string(column) +
                     ", " + std::to_string(row) + "):\n";
  for (int r = 1; r <= kScreenRows; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d|", r);
    dump += number + TextAt(run, 1, r, kScreenColumns) + "|";
    // Runs of bold cells, as column ranges.
    std::string bold;
    for (int c = 1; c <= kScreenColumns; ++c) {
      if (!IsBold(run, c, r)) continue;
      int first = c;
      while (c < kScreenColumns && IsBold(run, c + 1, r)) ++c;
      // Bold cells in columns 3 to 5 and 9 show as "bold 3-5 9" after the row.
      bold += " " + std::to_string(first) + (c > first ? "-" + std::to_string(c) : "");
    }
    if (!bold.empty()) dump += " bold" + bold;
    dump += "\n";
  }
  return dump;
}

void ResizeTerminal(TerminalRun& run, int columns, int rows) {
  // Output already waiting was drawn for the old size, so it is taken in before the emulator
  // changes.
  Pump(run, std::chrono::milliseconds(0));
  CheckChild(run);
  // Before the ioctl, because that sends SIGWINCH to the program, whose redrawing should meet an
  // emulator of the new size.
  vterm_set_size(run.vt, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(run.master_fd, TIOCSWINSZ, &size) != 0) Fail("resize the pty");
}

std::pair<int, int> TerminalSize(const TerminalRun& run) {
  int rows = 0, columns = 0;
  vterm_get_size(run.vt, &rows, &columns);
  return {columns, rows};
}

// Writes may be partial, so the sent part is cut off and the rest tried again until the deadline.
// When the program has gone, the remaining keys are dropped without an error; the test learns of
// it from its next wait.
void TypeKeys(TerminalRun& run, std::string_view bytes) {
  Clock::time_point deadline = Clock::now() + kDefaultWait;
  while (!bytes.empty() && !run.pty_closed) {
    ssize_t n = write(run.master_fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // the program is gone
    if (Clock::now() >= deadline) {
      throw std::runtime_error("the program took no keys for " +
                               std::to_string(kDefaultWait.count()) + " ms");
    }
    // The program's input is full: read its output meanwhile, so that a
    // program blocked writing can go on to read.
    Pump(run, kPollSlice);
    CheckChild(run);
  }
}

// Tests the condition before anything else, so one that already holds succeeds even with no time
// left. Between tests it pumps output and looks at the child, which is what lets the condition
// change.
testing::AssertionResult WaitUntil(TerminalRun& run, const std::function<bool()>& condition,
                                   const std::string& what, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return testing::AssertionSuccess();
    // Both must hold: an exited program may still have output in the pty. The last of it is fed
    // before pty_closed is set, and the condition is tested once more before this gives up.
    if (run.exited && run.pty_closed) {
      return testing::AssertionFailure() << "the program ended before " << what << "\n"
                                         << ScreenDump(run);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
             << ScreenDump(run);
    }
    Pump(run, std::min(left, kPollSlice));
    CheckChild(run);
  }
}

// Searches row by row, so text that wraps from one row to the next is not found.
bool ScreenHolds(const TerminalRun& run, std::string_view text) {
  for (int r = 1; r <= kScreenRows; ++r) {
    if (TextAt(run, 1, r, kScreenColumns).find(text) != std::string::npos) return true;
  }
  return false;
}

testing::AssertionResult WaitForText(TerminalRun& run, std::string_view text,
                                     std::chrono::milliseconds timeout) {
  return WaitUntil(
      run, [&run, text] { return ScreenHolds(run, text); }, "text \"" + std::string(text) + "\"",
      timeout);
}

testing::AssertionResult WaitForTextAt(TerminalRun& run, int column, int row, std::string_view text,
                                       std::chrono::milliseconds timeout) {
  // Takes one column for each code point, so text of two-byte characters is compared over its
  // columns, not its bytes. A place off the screen throws at once instead of timing out.
  int width = static_cast<int>(CodePoints(text));
  CheckPlace(column, row);
  if (width > 0) CheckPlace(column + width - 1, row);
  auto in_place = [&run, column, row, width, text] {
    return TextAt(run, column, row, width) == text;
  };
  return WaitUntil(run, in_place,
                   "text \"" + std::string(text) + "\" at (" + std::to_string(column) + ", " +
                       std::to_string(row) + ")",
                   timeout);
}

// Waiting for the pty as well means the program's last output is on the screen when this succeeds.
testing::AssertionResult WaitForExit(TerminalRun& run, std::chrono::milliseconds timeout) {
  return WaitUntil(
      run, [&run] { return run.exited && run.pty_closed; }, "the program to exit", timeout);
}

testing::AssertionResult WaitForExitCode(TerminalRun& run, int code,
                                         std::chrono::milliseconds timeout) {
  testing::AssertionResult ended = WaitForExit(run, timeout);
  if (!ended) return ended;
  // The signal is checked too, so a killed program does not pass for one that exited with the
  // expected code.
  if (run.term_signal == 0 && run.exit_code == code) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected exit code " << code << "\n" << ScreenDump(run);
}

// Feeds the input and collects both outputs in one poll() loop, because a program blocked on a
// full output pipe would stop reading its input. It is done when the child is reaped and both
// outputs have ended, or when time runs out.
ProcessResult RunProcess(const std::string& program, const RunOptions& options,
                         std::string_view stdin_bytes, std::chrono::milliseconds timeout) {
  // A program that exits without reading its input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  ExecPlan plan = MakePlan(program, options);
  int in[2], out[2], err[2];
  // O_CLOEXEC closes the original pipe ends in the program, while the dup2() copies stay open.
  // Without it the program would hold the write end of its own input and never read an end of
  // file.
  if (pipe2(in, O_CLOEXEC) != 0) Fail("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  if (pipe2(err, O_CLOEXEC) != 0) Fail("pipe");
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();  // own process group, and no controlling terminal
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    ExecChild(plan);
  }
  // The child's ends must be closed here, or the test itself would keep the output pipes open and
  // their reads would never report the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  int in_fd = in[1], out_fd = out[0], err_fd = err[0];
  for (int fd : {in_fd, out_fd, err_fd}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // With nothing to send, closing at once gives the program an immediate end of file.
  if (stdin_bytes.empty()) {
    close(in_fd);
    in_fd = -1;
  }

  ProcessResult result;
  bool reaped = false;
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Reaping does not end the loop: output written before the exit may still be in the pipes.
    if (!reaped && ReapIfExited(pid, result.exit_code, result.term_signal)) reaped = true;
    if (reaped && out_fd < 0 && err_fd < 0) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      if (reaped) break;  // the pipes are held by a process that left the group
      KillAndReap(pid, result.exit_code, result.term_signal);
      reaped = true;
      result.timed_out = true;
      // The whole group is dead now, so the pipes reach their end at once.
      deadline = Clock::now() + kDefaultWait;
      continue;
    }
    pollfd fds[3];
    nfds_t count = 0;
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    // With every pipe closed, poll() only waits out the slice until the
    // child is looked at again.
    int wait_ms = static_cast<int>(std::min(left, kPollSlice).count());
    if (poll(count == 0 ? nullptr : fds, count, wait_ms) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      // A hangup or error also sets revents, so a closed pipe reaches the read or write below,
      // which then reports it.
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        ssize_t n = write(in_fd, stdin_bytes.data(), stdin_bytes.size());
        if (n > 0) stdin_bytes.remove_prefix(static_cast<size_t>(n));
        // Closes the input when all is sent, so the program sees its end, or when the program no
        // longer reads: with SIGPIPE ignored, that write fails with EPIPE.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || stdin_bytes.empty()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (fd == out_fd ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // Some may remain open, such as the input of a program that exited without reading it all.
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  return result;
}

std::string Describe(const ProcessResult& result) {
  std::string text = result.timed_out ? "timed out and killed; " : "";
  text += result.term_signal != 0 ? "ended by signal " + std::to_string(result.term_signal)
                                  : "exit code " + std::to_string(result.exit_code);
  text += "\n--- standard output ---\n" + result.out + "\n--- standard error ---\n" + result.err;
  return text;
}

std::string ProgramPath(std::string_view name) {
#ifdef SYSOPKIT_BIN_DIR
  return std::string(SYSOPKIT_BIN_DIR) + "/" + std::string(name);
#else
  // execve() does not search PATH, so a bare name is looked up in the working directory the child
  // has changed to.
  return std::string(name);
#endif
}

}  // namespace sysopkit
