#include "common/screen/console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/signals/held_signals.h"
#include "common/files/run_program.h"

namespace sysopkit {
namespace {

constexpr std::size_t kMaxLine = 126;
constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kEscape = 27;

void Resized(Console& console);

// What a wait does when it wakes: draws the terminal afresh if it changed
// its size.
std::function<void()> RedrawAfterResize(Console& console) {
  return [&console] {
    if (!console.open || !TakeTerminalResize()) return;
    Resized(console);
    Refresh(console);
  };
}

void DrawIfDue(Console& console) {
  if (!console.open) return;
  if (std::chrono::steady_clock::now() - console.last_draw >= kDrawInterval) Refresh(console);
}

// Takes back the character before the cursor: the cursor goes one cell back
// (to column 80 of the row above from column 1) and that cell is blanked.
void EraseBack(Screen& screen) {
  if (screen.column > 1) {
    --screen.column;
  } else if (screen.row > 1) {
    screen.column = kScreenColumns;
    --screen.row;
  } else {
    return;
  }
  screen.rows[screen.row - 1][screen.column - 1] = Cell{' ', screen.attr};
  screen.changed = true;
}

// What a signal that ends the program needs to give the terminal back: the
// keyboard's modes from before raw mode, and where the drawing goes. Set
// while a console is open.
volatile std::sig_atomic_t g_restore_on_signal = 0;
int g_restore_keyboard_fd = -1;
termios g_restore_modes{};
int g_restore_terminal_fd = -1;
// The terminal's own strings for it (TerminalRestoreString), made before
// the handler can need them (it may call nothing that allocates), again
// after a resize (they may name the terminal's rows): into the one of two
// buffers the handler does not read, which it then reads.
struct RestoreString {
  char bytes[256];
  std::size_t size = 0;
};
RestoreString g_restore_strings[2];
volatile std::sig_atomic_t g_restore_string = 0;  // the one the handler reads

void KeepRestoreString(const Terminal& terminal) {
  const std::string restore = TerminalRestoreString(terminal);
  RestoreString& next = g_restore_strings[1 - g_restore_string];
  // A string too long for the room (no entry has one) is left out whole.
  next.size = restore.size() <= sizeof next.bytes ? restore.size() : 0;
  std::copy_n(restore.data(), next.size, next.bytes);
  std::atomic_signal_fence(std::memory_order_release);
  g_restore_string = 1 - g_restore_string;
}

// SIGTERM, SIGHUP or SIGQUIT while the console is open: the terminal's modes,
// attributes and cursor are restored, then the signal ends the program as it
// would have.
void OnEndingSignal(int signal_number) {
  if (g_restore_on_signal != 0) {
    if (g_restore_keyboard_fd >= 0) ::tcsetattr(g_restore_keyboard_fd, TCSANOW, &g_restore_modes);
    if (g_restore_terminal_fd >= 0) {
      const RestoreString& restore = g_restore_strings[g_restore_string];
      [[maybe_unused]] ssize_t n = ::write(g_restore_terminal_fd, restore.bytes, restore.size);
    }
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void RestoreTerminalOnEndingSignals(const Console& console) {
  g_restore_on_signal = 0;
  g_restore_keyboard_fd = console.keyboard.raw ? console.keyboard.fd : -1;
  g_restore_modes = console.keyboard.saved;
  // A plain terminal has no modes to restore and takes no control sequence.
  g_restore_terminal_fd = console.terminal.plain ? -1 : console.terminal.fd;
  KeepRestoreString(console.terminal);
  g_restore_on_signal = 1;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) {
    // A signal the program was started to ignore (nohup) stays ignored.
    struct sigaction old {};
    ::sigaction(signal_number, nullptr, &old);
    if (old.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
  }
}

void ForgetTerminalOnEndingSignals() {
  g_restore_on_signal = 0;
  for (int signal_number : kEndingSignals) {
    struct sigaction old {};
    ::sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == OnEndingSignal) ::signal(signal_number, SIG_DFL);
  }
}

void Resized(Console& console) {
  TerminalResized(console.terminal);
  if (g_restore_on_signal != 0) KeepRestoreString(console.terminal);
}

}  // namespace

void OpenConsole(Console& console) {
  if (console.open) return;
  InstallBreakHandler();
  WatchTerminalSize();
  console.terminal = OpenTerminal();
  console.keyboard = OpenKeyboard();
  console.last_draw = {};
  console.open = true;
  RestoreTerminalOnEndingSignals(console);
}

void CloseConsole(Console& console) {
  if (!console.open) return;
  console.open = false;
  try {
    DrawScreen(console.terminal, console.screen);
  } catch (...) {
    // Closing restores the terminal whatever happens; a screen that can no
    // longer be drawn is no reason to leave the keyboard raw.
  }
  CloseKeyboard(console.keyboard);
  ForgetTerminalOnEndingSignals();
  UnwatchTerminalSize();
  CloseTerminal(console.terminal, console.screen);
}

bool IsConsoleTerminal(const Console& console, int fd) {
  return console.open && IsSameTerminal(console.terminal.fd, fd);
}

bool StartAtTerminalCursor(Console& console) {
  Terminal& terminal = console.terminal;
  if (!console.open || !console.keyboard.raw || terminal.started ||
      !terminal.strings.asks_cursor_place || IsTooSmall(terminal) ||
      !IsConsoleTerminal(console, console.keyboard.fd)) {
    return false;
  }
  if (WriteAll(terminal.fd, "\x1b[6n") != 0) return false;  // the drawing reports it
  int column = 0, row = 0;
  if (!ReadCursorReport(console.keyboard, kCursorReportWaitMs, column, row)) return false;
  const int rows = TerminalRows(terminal.fd);
  if (column < 1 || column > kScreenColumns || row < 1 || (row > kScreenRows && row > rows)) {
    return false;
  }
  const std::string scroll = TakeOverShownText(terminal, row, rows);
  StartUnwritten(console.screen, column, std::min(row, kScreenRows));
  if (!scroll.empty() && WriteAll(terminal.fd, scroll) != 0) {
    // What the terminal shows is not known now: it is cleared as usual.
    terminal.started = false;
    terminal.on_shown_text = false;
    ClearScreen(console.screen);
    return false;
  }
  return true;
}

void Refresh(Console& console) {
  if (!console.open) return;
  if (TakeTerminalResize()) Resized(console);
  console.last_draw = std::chrono::steady_clock::now();
  DrawScreen(console.terminal, console.screen);
}

void Write(Console& console, std::string_view text) {
  CheckBreak();
  WriteText(console.screen, text);
  DrawIfDue(console);
}

void WriteLn(Console& console, std::string_view text) {
  CheckBreak();
  WriteLine(console.screen, text);
  DrawIfDue(console);
}

void WriteNumber(Console& console, long n, int width) {
  CheckBreak();
  WriteNumber(console.screen, n, width);
  DrawIfDue(console);
}

void GotoXY(Console& console, int column, int row) {
  CheckBreak();
  GotoXY(console.screen, column, row);
  DrawIfDue(console);
}

void WriteAt(Console& console, int column, int row, std::string_view text) {
  GotoXY(console, column, row);
  Write(console, text);
}

void ClrScr(Console& console) {
  CheckBreak();
  // Every screen reaches a plain terminal: the one cleared goes there first.
  if (console.open && console.terminal.plain) DrawPlainScreen(console.terminal, console.screen);
  ClearScreen(console.screen);
  DrawIfDue(console);
}

void HighVideo(Console& console) {
  CheckBreak();
  HighVideo(console.screen);
}

void LowVideo(Console& console) {
  CheckBreak();
  LowVideo(console.screen);
}

void Pause(Console& console, int ms) {
  CheckBreak();
  Refresh(console);
  WaitForInputOrBreak(-1, std::max(ms, 0), RedrawAfterResize(console));
}

int ReadKey(Console& console) {
  CheckBreak();
  Refresh(console);
  return ReadKeyValue(console.keyboard, RedrawAfterResize(console));
}

std::string ReadLine(Console& console) {
  std::string line;
  for (;;) {
    const int key = ReadKey(console);
    if (key == 0) {
      ReadKey(console);  // the scan code of a function or cursor key
    } else if (key == kEnter) {
      WriteLn(console);
      return line;
    } else if (key == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseBack(console.screen);
      }
    } else if (key == kEscape) {
      for (; !line.empty(); line.pop_back()) EraseBack(console.screen);
    } else if (key >= 0x20 && key != 0x7F && line.size() < kMaxLine) {
      line += static_cast<char>(key);
      Write(console, line.substr(line.size() - 1));
    }
  }
}

int RunProgramOnConsole(Console& console, std::string_view dos_path, std::string_view tail) {
  if (!console.open) return RunProgram(dos_path, tail);
  Refresh(console);
  const std::string hand_over = HandOverTerminal(console.terminal);
  // A terminal that takes no more is no reason not to run the program.
  if (console.terminal.fd >= 0 && !console.terminal.plain) WriteAll(console.terminal.fd, hand_over);
  CloseKeyboard(console.keyboard);
  struct TakeBack {
    Console& console;
    ~TakeBack() { ResumeRawMode(console.keyboard); }
  } take_back{console};
  return RunProgram(dos_path, tail, console.terminal.fd);
}

int EndOnCtrlBreak(Console& console) {
  WriteLine(console.screen, "^C");
  ResetBreak();
  CloseConsole(console);
  return kCtrlBreakExitCode;
}

}  // namespace sysopkit
