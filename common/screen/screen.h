// The model of the 80 x 25 text screen.
//
// Every cell holds a code-page 437 byte and an attribute. Writing puts each
// byte, whatever it is, at the cursor in the current attribute and moves the
// cursor on; after column 80 it wraps to column 1 of the next row; a line end
// (WriteLine) moves it to column 1 of the next row; below row 25 the screen
// scrolls up one row. The model knows nothing of the terminal: the terminal
// drawing (terminal.h) brings the terminal up to date from it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "common/screen/screen_size.h"

namespace sysopkit {

constexpr std::uint8_t kIntensityBit = 0x08;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kDefaultAttribute;
  bool operator==(const Cell&) const = default;
};

using ScreenRow = std::array<Cell, kScreenColumns>;

// A cell the program has not written since the screen was taken over as the
// terminal showed it (StartUnwritten): the terminal keeps showing there what
// it showed. No write makes it (no attribute the program sets holds the
// blink bit); every write, clear or scroll puts real cells in its place.
constexpr Cell kUnwrittenCell{0x00, 0xFF};

// The rows that scrolled off the top since the terminal was last drawn are
// kept (at most kMaxScrolledRows, the oldest dropped) so that the drawing can
// pass them to the terminal's scrollback.
constexpr std::size_t kMaxScrolledRows = 2000;

struct Screen {
  std::array<ScreenRow, kScreenRows> rows{};
  int column = 1;  // cursor, 1 to 80
  int row = 1;     // cursor, 1 to 25
  std::uint8_t attr = kDefaultAttribute;
  std::deque<ScreenRow> scrolled_off;
  bool changed = true;  // set by every change, cleared by the drawing
};

// Every cell a blank in the current attribute; the cursor to (1, 1).
void ClearScreen(Screen& screen);

// The screen as the terminal shows it when a program begins without clearing
// it: every cell kUnwrittenCell, the cursor at (column, row) (clamped).
void StartUnwritten(Screen& screen, int column, int row);

// Whether any cell is still kUnwrittenCell.
bool HasUnwrittenCells(const Screen& screen);

// The cursor to (column, row); values outside the screen are clamped.
void GotoXY(Screen& screen, int column, int row);

// Sets or clears the intensity bit of the current attribute.
void HighVideo(Screen& screen);
void LowVideo(Screen& screen);

// Writes the bytes of text at the cursor, each in a cell as it is: CR, LF and
// every other control byte too (they show as their glyphs), so text from a
// file never moves the cursor but by one cell. A byte put in column 80 moves
// the cursor at once to column 1 of the next row (on row 25 the screen
// scrolls).
void WriteText(Screen& screen, std::string_view text);

// Writes text, then the line end: the cursor to column 1 of the next row
// (below row 25 the screen scrolls up one row).
void WriteLine(Screen& screen, std::string_view text = {});

// Writes n in decimal, right-aligned in width columns with leading blanks
// (wider numbers take the room they need).
void WriteNumber(Screen& screen, long n, int width = 0);

// Scrolls the screen up one row: row 1 goes to scrolled_off, a blank row in
// the current attribute comes in at row 25.
void ScrollUp(Screen& screen);

// The cell at (column, row), 1-based; values outside the screen are clamped.
const Cell& CellAt(const Screen& screen, int column, int row);

// The bytes of row (1-based), columns from..to, as a string (for tests).
std::string RowText(const Screen& screen, int row, int from = 1, int to = kScreenColumns);

}  // namespace sysopkit
