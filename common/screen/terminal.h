// Drawing the screen model on a terminal.
//
// The terminal is the controlling terminal (/dev/tty), so that, as on a PC,
// the screen does not follow a redirection of the standard output; with no
// terminal it is the standard output. A standard output that is no terminal
// either (a file, a pipe, the journal) gets no control sequence: the screen
// goes there as plain lines (see Terminal::plain). A terminal whose type
// (TERM) cannot place the cursor is refused before anything is drawn. The
// terminal is spoken to in its own language, the strings of its type's
// terminfo entry (TerminalStrings); with no TERM it is taken to follow
// ECMA-48 (ANSI). The model is shown in the terminal's
// top-left 80 x 25 cells, each byte as its code-page 437 glyph (UTF-8 when the
// locale is UTF-8), high intensity as bold where the type has bold. Only
// changed cells are sent; rows that scrolled off the model go to the
// terminal's own scrollback where the type can scroll the model's rows
// alone; after a resize the whole screen is drawn afresh. A terminal smaller
// than 80 x 25 shows a notice of the size it needs and the size it has in
// place of the screen, until it is resized large enough. A failed
// write to the terminal raises DosError 160 (device write fault, on "CON")
// and ends the drawing on it.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "common/host/descriptor.h"
#include "common/screen/screen.h"

namespace sysopkit {

// A terminfo entry as libtinfo read it (terminal_type.cpp).
struct TerminfoEntry;

// How the drawing says each thing to the terminal. Without an entry these
// are ECMA-48's; with one, its type's strings as tputs gives them (padding
// included), cursor placement and the scrolling region made from the entry
// as they are needed (CursorTo, ScrollingRegion). An empty string: the type
// has no such thing, and the drawing goes without it.
struct TerminalStrings {
  std::shared_ptr<const TerminfoEntry> entry;  // null: ECMA-48
  std::string clear = "\x1b[H\x1b[2J";         // every cell blank, the cursor home
  std::string normal = "\x1b[0m";              // every attribute off
  // High intensity on from normal, and from attributes not known; "" when
  // the type has no bold, or no normal that ends it.
  std::string bold = "\x1b[1m";
  std::string normal_bold = "\x1b[0;1m";
  // "" unless the type can both hide and show the cursor.
  std::string hide_cursor = "\x1b[?25l";
  std::string show_cursor = "\x1b[?25h";
  std::string scroll_up = "\n";  // on the bottom row: every row up one (ind)
  bool scrolling_region = true;  // rows from one to another can scroll alone (csr)
  // The type asks for the cursor's place as ESC [ 6 n, which the keyboard
  // reads the answer of, and can scroll.
  bool asks_cursor_place = true;
};

struct Terminal {
  // The terminal's own descriptor, the /dev/tty OpenTerminal opened, closed
  // with it (by CloseTerminal, or when it goes); none for a descriptor it
  // was given, the standard output or a test's, which stays open.
  Descriptor owned;
  int fd = -1;  // where the drawing goes: owned's or the one given; -1 draws nothing
  bool utf8 = true;
  TerminalStrings strings;
  // The terminal's size as last found (OpenTerminal, TerminalResized); 0
  // when it is not known, which is taken as large enough.
  int columns = 0, rows = 0;
  bool started = false;  // the first drawing clears the terminal
  // The terminal shows the notice of its size in place of the screen.
  bool notice_shown = false;
  bool notice_at_close = false;  // the line on the standard error is still due at the close
  bool notice_given = false;     // the line was given (or is due at the close)
  // What the terminal shows: each cell's byte and its intensity bit alone.
  std::array<ScreenRow, kScreenRows> shown{};
  int shown_column = 0, shown_row = 0;  // the terminal's cursor; 0 if not known
  std::uint8_t shown_attr = 0xFF;       // the intensity bit in use; 0xFF if not known
  // Another program has written to the terminal (see HandOverTerminal): what
  // it shows is not known. Until the model changes nothing is drawn, so the
  // other program's output stays; the next change repaints every cell.
  bool handed_over = false;
  // The drawing began on what the terminal showed (TakeOverShownText): the
  // cells the model has not written are left as they are shown.
  bool on_shown_text = false;
  // The drawing goes to what is no terminal: as plain lines of the cells'
  // glyphs (PlainLine); the rows that scroll off the model's top as they
  // go, and each screen, its rows down to its last that is not blank, when
  // it is left: before it is cleared (DrawPlainScreen) and when the
  // terminal closes. Nothing else (no cursor, attribute or clearing) goes
  // there.
  bool plain = false;
};

// A terminal that cannot show the screen, raised by OpenTerminal before
// anything is drawn: the reason is the line for the standard error. The
// program ends with kTerminalRefusedExitCode (152, DOS's "not ready").
struct TerminalRefused {
  std::string reason;
};
constexpr int kTerminalRefusedExitCode = 152;

// Why a terminal of type term (TERM) cannot show the screen, or "" when it
// can: its terminfo entry (read through setupterm for the terminal on fd)
// cannot place the cursor (no cup), or terminfo has no entry of that name
// (or only a generic one), or there is no terminfo database. A null or empty
// term names no type: "", the terminal is taken to follow ECMA-48. When it
// can and strings is given, *strings becomes the type's (ECMA-48's for no
// type). No terminal stays current in libtinfo.
std::string TerminalTypeProblem(const char* term, int fd, TerminalStrings* strings = nullptr);

// The strings that put the cursor at (column, row), 1-based, and that let
// rows top to bottom (1-based) scroll alone, or with bottom 0 the whole
// terminal of `rows` rows (0: not known, the entry's own number then, 25 at
// the least). Pure.
std::string CursorTo(const TerminalStrings& strings, int column, int row);
std::string ScrollingRegion(const TerminalStrings& strings, int top, int bottom, int rows = 0);

// Opens /dev/tty, or takes the standard output when there is none (plain
// when that is no terminal), and speaks to it in the strings of its TERM. A
// terminal whose TERM has a TerminalTypeProblem raises TerminalRefused (the
// fd is closed first). A terminal smaller than 80 x 25 shows the notice of
// its size in place of the screen (RenderUpdate) and gets a one-line notice
// on the standard error: at once when that goes elsewhere, else when the
// terminal closes. utf8 follows the locale (LocaleUsesUtf8).
Terminal OpenTerminal();

// A terminal that changes its size (SIGWINCH) may have moved, cut or lost
// what it showed. WatchTerminalSize installs the handler that records a
// resize (SA_RESTART, so no other system call is cut short by it);
// TakeTerminalResize gives whether one came since its last call and forgets
// it; UnwatchTerminalSize puts the default back.
void WatchTerminalSize();
bool TakeTerminalResize();
void UnwatchTerminalSize();

// After a resize: the terminal's size is found again and the next drawing
// clears the terminal and draws every cell afresh, or, while it is smaller
// than 80 x 25, the notice of its new size. A terminal now too small gets
// the line on the standard error as OpenTerminal gives it, unless it was
// given (or is due) already.
void TerminalResized(Terminal& terminal);

// Whether the terminal's size, as last found, is known and smaller than
// 80 x 25.
bool IsTooSmall(const Terminal& terminal);

// A terminal drawing on fd (for tests), not owned, in ECMA-48, its size not
// known; plain as Terminal says.
Terminal TerminalOnFd(int fd, bool utf8, bool plain = false);

// Whether fd is a terminal of fewer than 80 columns or 25 rows (false when
// its size cannot be found).
bool TerminalTooSmall(int fd);

// Whether fd and other are one and the same terminal (both terminals, of one
// device).
bool IsSameTerminal(int fd, int other);

// The terminal's number of rows, or 0 when it cannot be found.
int TerminalRows(int fd);

// Begins the drawing on what the terminal shows, with its cursor on row
// `row` of its `rows` rows, instead of clearing it: a cursor below row 25 is
// first brought up to row 25 by scrolling the whole terminal (what stands
// above the cursor goes up with it, the top rows to the scrollback). The
// caller starts the model with StartUnwritten at the cursor, on row 25 at
// the most. Cells the model leaves unwritten are never drawn, so they go on
// showing the terminal's old text; once the model holds no unwritten cell
// (it was cleared, or written all over), the next drawing clears the
// terminal and draws every cell, as a first drawing does. Gives the escape
// sequences of the scrolling (pure: writes nothing).
std::string TakeOverShownText(Terminal& terminal, int row, int rows);

// The escape sequences and glyphs that bring the terminal from what it shows
// to what screen holds; updates shown and clears screen.changed and
// screen.scrolled_off. While the terminal IsTooSmall, it is the notice of
// its size in place of the screen, once (nothing more until a resize).
// Pure: writes nothing.
std::string RenderUpdate(Terminal& terminal, Screen& screen);

// The plain line of a row (see Terminal::plain) with its line feed: the
// cells' glyphs in UTF-8 or as Cp437Ascii gives them, an unwritten cell as
// a blank, the trailing blanks left out. Pure.
std::string PlainLine(const ScreenRow& row, bool utf8);
// The same, appended to out.
void AppendPlainLine(std::string& out, const ScreenRow& row, bool utf8);

// For a plain terminal: writes the rows scrolled off the model, then the
// model's rows down to its last that is not blank, as PlainLine gives them
// (nothing for a blank model); scrolled_off is cleared. A failed write is
// DrawScreen's. Call it before the model is cleared.
void DrawPlainScreen(Terminal& terminal, Screen& screen);

// RenderUpdate (for a plain terminal the lines of the rows scrolled off,
// then screen.scrolled_off cleared) and write it to the terminal, all of it (partial writes and
// EINTR are resumed). A failed write raises DosError 160; the terminal's fd is
// then given up (-1), so nothing more is drawn.
void DrawScreen(Terminal& terminal, Screen& screen);

// Leaves the terminal with normal attributes, the cursor shown and at the
// model's cursor (where the other program left it while handed over, on
// the line after the notice while that is shown); a
// plain terminal gets the model's rows down to the last that is not blank
// (PlainLine) instead. Closes the terminal's own descriptor; fd becomes -1.
// Never raises; safe to call twice.
void CloseTerminal(Terminal& terminal, const Screen& screen);

// The escape sequences that give the terminal to another program: normal
// attributes and the cursor shown (it stays where the last drawing left it);
// the terminal is then handed_over. Pure: writes nothing.
std::string HandOverTerminal(Terminal& terminal);

// What leaves the terminal as a program ending by a signal should: the
// whole terminal scrolling, normal attributes, the cursor shown, a line
// end. Pure.
std::string TerminalRestoreString(const Terminal& terminal);

}  // namespace sysopkit
