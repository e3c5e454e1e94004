#include "common/screen/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "common/host/cp437.h"
#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/files/open_flags.h"

namespace sysopkit {
namespace {

constexpr const char* kTooSmallNotice =
    "sysopkit: the screen needs a terminal of 80 x 25 or more\n";

constexpr Cell kShownBlank{' ', 0};
// A cell no model cell is shown as: every cell holding it is sent again.
constexpr Cell kShownUnknown{0, 0xFF};
constexpr const char* kDeviceName = "CON";
constexpr std::size_t kHideCursorAbove = 64;

// The part of a cell the terminal shows: its byte and whether it is bold
// (never on a type without bold).
Cell ShownCell(const Terminal& terminal, const Cell& cell) {
  const std::uint8_t bold = terminal.strings.bold.empty() ? 0 : cell.attr & kIntensityBit;
  return Cell{cell.ch, bold};
}

// The strings that let the whole terminal scroll again.
std::string WholeRegion(const Terminal& terminal) {
  return ScrollingRegion(terminal.strings, 1, 0, terminal.rows);
}

// Where the terminal's rows scroll: the model's rows alone, or, on a
// terminal of as many rows, the whole of it.
bool CanScrollTheModel(const Terminal& terminal) {
  return !terminal.strings.scroll_up.empty() &&
         (terminal.strings.scrolling_region || terminal.rows == kScreenRows);
}

struct Painter {
  Terminal& terminal;
  std::string& out;

  void MoveTo(int column, int row) {
    if (terminal.shown_column == column && terminal.shown_row == row) return;
    out += CursorTo(terminal.strings, column, row);
    terminal.shown_column = column;
    terminal.shown_row = row;
  }

  void SetIntensity(std::uint8_t bit) {
    if (terminal.shown_attr == bit) return;
    if (bit != 0) {
      out += terminal.shown_attr == 0 ? terminal.strings.bold : terminal.strings.normal_bold;
    } else {
      out += terminal.strings.normal;
    }
    terminal.shown_attr = bit;
  }

  void PutCell(int column, int row, const Cell& cell) {
    if (cell == kUnwrittenCell) return;  // the terminal's old text stays
    const Cell want = ShownCell(terminal, cell);
    Cell& have = terminal.shown[row - 1][column - 1];
    if (have == want) return;
    MoveTo(column, row);
    SetIntensity(want.attr);
    if (terminal.utf8) {
      out += Cp437Utf8(want.ch);
    } else {
      out += Cp437Ascii(want.ch);
    }
    have = want;
    // In column 80 the terminal may hold a pending wrap, or move on when it is
    // wider: its cursor is addressed afresh before the next glyph.
    terminal.shown_column = column < kScreenColumns ? column + 1 : 0;
  }

  void PaintRow(int row, const ScreenRow& cells) {
    for (int column = 1; column <= kScreenColumns; ++column)
      PutCell(column, row, cells[column - 1]);
  }

  void CursorUnknown() {
    terminal.shown_column = 0;
    terminal.shown_row = 0;
  }
};

void GiveUp(Terminal& terminal) {
  Close(terminal.owned);
  terminal.fd = -1;
}

volatile std::sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

// The line for a terminal smaller than 80 x 25, once: at once when the
// standard error goes elsewhere, else when the terminal closes, since the
// drawing would wipe it.
void GiveNoticeIfTooSmall(Terminal& terminal) {
  if (terminal.notice_given || !IsTooSmall(terminal)) return;
  terminal.notice_given = true;
  if (::isatty(STDERR_FILENO) == 1) {
    terminal.notice_at_close = true;
  } else {
    std::fputs(kTooSmallNotice, stderr);
  }
}

void MeasureTerminal(Terminal& terminal) {
  winsize size{};
  const bool known = !terminal.plain && terminal.fd >= 0 &&
                     ::ioctl(terminal.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
                     size.ws_row > 0;
  terminal.columns = known ? size.ws_col : 0;
  terminal.rows = known ? size.ws_row : 0;
}

// In place of the screen on a terminal too small for it: the size it needs
// and the size it has, from the top left, the cursor on the line after.
std::string SizeNotice(const Terminal& terminal) {
  const TerminalStrings& strings = terminal.strings;
  std::string out = WholeRegion(terminal) + strings.normal;
  out += strings.clear.empty() ? CursorTo(strings, 1, 1) : strings.clear;
  out += "The screen needs a terminal of " + std::to_string(kScreenColumns) + " x " +
         std::to_string(kScreenRows) + " or more;\r\nthis one is " +
         std::to_string(terminal.columns) + " x " + std::to_string(terminal.rows) + ".\r\n";
  return out;
}

}  // namespace

bool IsSameTerminal(int fd, int other) {
  if (fd < 0 || other < 0 || ::isatty(fd) != 1 || ::isatty(other) != 1) return false;
  // "/dev/tty" is a device of its own: it stands for the session's
  // controlling terminal, which only that terminal's session id tells.
  const pid_t session = ::getsid(0);
  const bool fd_controls = session > 0 && ::tcgetsid(fd) == session;
  const bool other_controls = session > 0 && ::tcgetsid(other) == session;
  if (fd_controls || other_controls) return fd_controls && other_controls;
  struct stat a {};
  struct stat b {};
  if (::fstat(fd, &a) != 0 || ::fstat(other, &b) != 0) return false;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

int TerminalRows(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

std::string TakeOverShownText(Terminal& terminal, int row, int rows) {
  std::string out;
  if (row > kScreenRows) {
    // Line ends on the terminal's last row scroll all of it up.
    out = ScrollingRegion(terminal.strings, 1, 0, rows) + CursorTo(terminal.strings, 1, rows);
    for (int i = kScreenRows; i < row; ++i) out += terminal.strings.scroll_up;
  }
  terminal.started = true;
  terminal.on_shown_text = true;
  for (ScreenRow& shown_row : terminal.shown) shown_row.fill(kShownUnknown);
  terminal.shown_attr = 0xFF;
  terminal.shown_column = 0;
  terminal.shown_row = 0;
  return out;
}

bool TerminalTooSmall(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  return size.ws_col < kScreenColumns || size.ws_row < kScreenRows;
}

Terminal OpenTerminal() {
  Terminal terminal;
  terminal.owned = Descriptor(::open("/dev/tty", O_WRONLY | kOpenBaseFlags));
  if (terminal.owned.fd >= 0) {
    terminal.fd = terminal.owned.fd;
  } else {
    terminal.fd = STDOUT_FILENO;
    terminal.plain = ::isatty(STDOUT_FILENO) != 1;
  }
  if (!terminal.plain) {
    std::string problem = TerminalTypeProblem(std::getenv("TERM"), terminal.fd, &terminal.strings);
    if (!problem.empty()) {
      GiveUp(terminal);
      throw TerminalRefused{std::move(problem)};
    }
  }
  terminal.utf8 = LocaleUsesUtf8();
  MeasureTerminal(terminal);
  GiveNoticeIfTooSmall(terminal);
  return terminal;
}

void WatchTerminalSize() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
}

bool TakeTerminalResize() {
  const bool resized = g_resized != 0;
  g_resized = 0;
  return resized;
}

void UnwatchTerminalSize() { ::signal(SIGWINCH, SIG_DFL); }

void TerminalResized(Terminal& terminal) {
  terminal.started = false;
  terminal.notice_shown = false;
  if (terminal.fd < 0) return;
  MeasureTerminal(terminal);
  GiveNoticeIfTooSmall(terminal);
}

bool IsTooSmall(const Terminal& terminal) {
  return terminal.columns > 0 && terminal.rows > 0 &&
         (terminal.columns < kScreenColumns || terminal.rows < kScreenRows);
}

Terminal TerminalOnFd(int fd, bool utf8, bool plain) {
  Terminal terminal;
  terminal.fd = fd;
  terminal.utf8 = utf8;
  terminal.plain = plain;
  return terminal;
}

void AppendPlainLine(std::string& out, const ScreenRow& row, bool utf8) {
  const auto byte_of = [](const Cell& cell) {
    return cell == kUnwrittenCell ? std::uint8_t{' '} : cell.ch;
  };
  const auto shows_blank = [&](const Cell& cell) {
    return utf8 ? Cp437Utf8(byte_of(cell)) == " " : Cp437Ascii(byte_of(cell)) == ' ';
  };
  std::size_t cells = row.size();
  while (cells > 0 && shows_blank(row[cells - 1])) --cells;
  // The glyphs go through a buffer of the row's size, with one append.
  char line[kScreenColumns * 4 + 1];
  std::size_t size = 0;
  for (std::size_t i = 0; i < cells; ++i) {
    if (utf8) {
      const std::string_view glyph = Cp437Utf8(byte_of(row[i]));
      std::memcpy(line + size, glyph.data(), glyph.size());
      size += glyph.size();
    } else {
      line[size++] = Cp437Ascii(byte_of(row[i]));
    }
  }
  line[size++] = '\n';
  out.append(line, size);
}

std::string PlainLine(const ScreenRow& row, bool utf8) {
  std::string line;
  AppendPlainLine(line, row, utf8);
  return line;
}

std::string RenderUpdate(Terminal& terminal, Screen& screen) {
  std::string body;
  Painter painter{terminal, body};
  if (terminal.handed_over) {
    // Another program's output stays until the model changes; then every
    // cell is sent, since what the terminal shows is not known.
    if (!screen.changed && screen.scrolled_off.empty()) return "";
    terminal.handed_over = false;
    for (ScreenRow& row : terminal.shown) row.fill(kShownUnknown);
    terminal.shown_attr = 0xFF;
    painter.CursorUnknown();
  }
  if (IsTooSmall(terminal)) {
    // The model goes on changing unseen; the resize that makes the terminal
    // large enough draws it whole.
    screen.changed = false;
    screen.scrolled_off.clear();
    if (terminal.notice_shown) return "";
    terminal.notice_shown = true;
    terminal.started = false;
    terminal.on_shown_text = false;
    painter.CursorUnknown();
    terminal.shown_attr = 0;
    return SizeNotice(terminal);
  }
  if (terminal.on_shown_text && !HasUnwrittenCells(screen)) {
    // The model now says what every cell shows: the old text goes.
    terminal.on_shown_text = false;
    terminal.started = false;
  }
  const bool first = !terminal.started;
  if (first) {
    body += WholeRegion(terminal) + terminal.strings.normal;
    if (terminal.strings.clear.empty()) {
      // Blanks are sent where the type cannot clear.
      body += CursorTo(terminal.strings, 1, 1);
      for (ScreenRow& row : terminal.shown) row.fill(kShownUnknown);
    } else {
      body += terminal.strings.clear;
      for (ScreenRow& row : terminal.shown) row.fill(kShownBlank);
    }
    terminal.shown_attr = 0;
    terminal.shown_column = 1;
    terminal.shown_row = 1;
    terminal.started = true;
  }

  if (!CanScrollTheModel(terminal) && !screen.scrolled_off.empty()) {
    // The departed rows cannot pass through the terminal's top: they are
    // lost to its scrollback, and the rows drawn where they stand now.
    screen.scrolled_off.clear();
  }
  const std::size_t scrolled = screen.scrolled_off.size();
  if (scrolled == 0) {
    if (screen.changed || first) {
      for (int row = 1; row <= kScreenRows; ++row) painter.PaintRow(row, screen.rows[row - 1]);
    }
  } else {
    // The rows run as one tape, the departed ones first: the terminal shows
    // its first 25 rows, then scrolls the tape up line by line, so that every
    // departed row leaves through the top into the scrollback.
    auto tape = [&](std::size_t i) -> const ScreenRow& {
      return i < scrolled ? screen.scrolled_off[i] : screen.rows[i - scrolled];
    };
    for (int row = 1; row <= kScreenRows; ++row) painter.PaintRow(row, tape(row - 1));
    body += ScrollingRegion(terminal.strings, 1, kScreenRows);
    painter.CursorUnknown();
    for (std::size_t i = 0; i < scrolled; ++i) {
      painter.MoveTo(1, kScreenRows);
      painter.SetIntensity(0);  // some terminals give the new row the current attributes
      body += terminal.strings.scroll_up;
      std::move(terminal.shown.begin() + 1, terminal.shown.end(), terminal.shown.begin());
      terminal.shown[kScreenRows - 1].fill(kShownBlank);
      painter.PaintRow(kScreenRows, tape(kScreenRows + i));
    }
    body += WholeRegion(terminal);
    painter.CursorUnknown();
    screen.scrolled_off.clear();
  }
  screen.changed = false;

  // The cursor is hidden while a larger update is drawn, so that it does not
  // flicker across the screen; a few glyphs (an echo) go without that.
  const bool hide = body.size() > kHideCursorAbove;
  std::string out;
  if (hide) out = terminal.strings.hide_cursor;
  out += body;
  Painter{terminal, out}.MoveTo(screen.column, screen.row);
  if (hide) out += terminal.strings.show_cursor;
  return out;
}

void DrawScreen(Terminal& terminal, Screen& screen) {
  std::string update;
  if (terminal.plain) {
    for (const ScreenRow& row : screen.scrolled_off) AppendPlainLine(update, row, terminal.utf8);
    screen.scrolled_off.clear();
    screen.changed = false;
  } else {
    update = RenderUpdate(terminal, screen);
  }
  if (terminal.fd < 0 || update.empty()) return;
  const int err = WriteAll(terminal.fd, update);
  if (err != 0) {
    GiveUp(terminal);
    ThrowDos(kErrDeviceWriteFault, "write", kDeviceName, std::strerror(err));
  }
}

namespace {

// The rows scrolled off the model, then its rows down to its last that is
// not blank, as plain lines.
std::string PlainScreen(const Screen& screen, bool utf8) {
  std::string out;
  for (const ScreenRow& row : screen.scrolled_off) AppendPlainLine(out, row, utf8);
  std::size_t shown = out.size();
  for (const ScreenRow& row : screen.rows) {
    const std::string line = PlainLine(row, utf8);
    out += line;
    if (line != "\n") shown = out.size();
  }
  out.resize(shown);
  return out;
}

}  // namespace

void DrawPlainScreen(Terminal& terminal, Screen& screen) {
  const std::string lines = PlainScreen(screen, terminal.utf8);
  screen.scrolled_off.clear();
  if (terminal.fd < 0 || lines.empty()) return;
  const int err = WriteAll(terminal.fd, lines);
  if (err != 0) {
    GiveUp(terminal);
    ThrowDos(kErrDeviceWriteFault, "write", kDeviceName, std::strerror(err));
  }
}

void CloseTerminal(Terminal& terminal, const Screen& screen) {
  if (terminal.fd < 0) return;
  std::string out;
  if (terminal.plain) {
    out = PlainScreen(screen, terminal.utf8);
  } else if (terminal.handed_over || terminal.notice_shown) {
    out = HandOverTerminal(terminal);
  } else {
    out = terminal.strings.normal + CursorTo(terminal.strings, screen.column, screen.row) +
          terminal.strings.show_cursor;
  }
  WriteAll(terminal.fd, out);
  GiveUp(terminal);
  if (terminal.notice_at_close) {
    terminal.notice_at_close = false;
    // The notice in place of the screen ended its line already.
    if (!terminal.notice_shown) std::fputs("\n", stderr);
    std::fputs(kTooSmallNotice, stderr);
  }
}

std::string HandOverTerminal(Terminal& terminal) {
  terminal.handed_over = true;
  terminal.shown_attr = 0xFF;
  terminal.shown_column = 0;
  terminal.shown_row = 0;
  return terminal.strings.normal + terminal.strings.show_cursor;
}

std::string TerminalRestoreString(const Terminal& terminal) {
  return WholeRegion(terminal) + terminal.strings.normal + terminal.strings.show_cursor + "\r\n";
}

}  // namespace sysopkit
