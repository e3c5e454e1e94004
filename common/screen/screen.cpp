/*
 * Changes the text screen model in memory: text goes into a grid of cells at a 1-based cursor, and
 * moving down from the last row pushes the top row into scrolled_off. WriteLine and WriteNumber go
 * through WriteText, and the writers' row changes go through NextRow, which chooses between
 * stepping down and ScrollUp. The writers index the grid straight from the cursor, so it must lie
 * on the screen, as GotoXY leaves it.
 */
#include "common/screen/screen.h"

#include <algorithm>

namespace sysopkit {
namespace {

ScreenRow BlankRow(std::uint8_t attr) {
  ScreenRow row;
  row.fill(Cell{' ', attr});
  return row;
}

void NextRow(Screen& screen) {
  if (screen.row < kScreenRows) {
    ++screen.row;
  } else {
    ScrollUp(screen);
  }
}

}  // namespace

void ClearScreen(Screen& screen) {
  screen.rows.fill(BlankRow(screen.attr));
  screen.column = 1;
  screen.row = 1;
  screen.changed = true;
}

void StartUnwritten(Screen& screen, int column, int row) {
  ScreenRow unwritten;
  unwritten.fill(kUnwrittenCell);
  screen.rows.fill(unwritten);
  screen.scrolled_off.clear();
  GotoXY(screen, column, row);
}

bool HasUnwrittenCells(const Screen& screen) {
  for (const ScreenRow& row : screen.rows) {
    if (std::find(row.begin(), row.end(), kUnwrittenCell) != row.end()) return true;
  }
  return false;
}

void GotoXY(Screen& screen, int column, int row) {
  screen.column = std::clamp(column, 1, kScreenColumns);
  screen.row = std::clamp(row, 1, kScreenRows);
  screen.changed = true;
}

// Cells already written keep their attribute; later writes, clears and scrolls use the new one.
void HighVideo(Screen& screen) {
  screen.attr = static_cast<std::uint8_t>(screen.attr | kIntensityBit);
}

void LowVideo(Screen& screen) {
  screen.attr = static_cast<std::uint8_t>(screen.attr & ~kIntensityBit);
}

void WriteText(Screen& screen, std::string_view text) {
  // A row's part at a time: the cells up to column 80, then the wrap.
  while (!text.empty()) {
    // At least 1 for columns 1 to 80, so every pass consumes text. From column 78 it is 3: "abcd"
    // puts "abc" here and "d" on the next pass.
    const auto room = static_cast<std::size_t>(kScreenColumns - screen.column + 1);
    const std::size_t n = std::min(room, text.size());
    Cell* cells = &screen.rows[screen.row - 1][screen.column - 1];
    for (std::size_t i = 0; i < n; ++i) {
      cells[i] = Cell{static_cast<std::uint8_t>(text[i]), screen.attr};
    }
    text.remove_prefix(n);
    // Also true when the text ends exactly in column 80, so the column never rests at 81.
    if (n == room) {
      screen.column = 1;
      NextRow(screen);
    } else {
      screen.column += static_cast<int>(n);
    }
  }
  screen.changed = true;
}

void WriteLine(Screen& screen, std::string_view text) {
  WriteText(screen, text);
  screen.column = 1;
  NextRow(screen);
}

void WriteNumber(Screen& screen, long n, int width) {
  std::string digits = std::to_string(n);
  // The signed comparison makes a negative width add nothing, and keeps the unsigned subtraction
  // from wrapping.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
  WriteText(screen, digits);
}

void ScrollUp(Screen& screen) {
  // Dropping before adding keeps the count from passing the limit.
  if (screen.scrolled_off.size() >= kMaxScrolledRows) screen.scrolled_off.pop_front();
  screen.scrolled_off.push_back(screen.rows[0]);
  std::move(screen.rows.begin() + 1, screen.rows.end(), screen.rows.begin());
  screen.rows[kScreenRows - 1] = BlankRow(screen.attr);
  screen.changed = true;
}

const Cell& CellAt(const Screen& screen, int column, int row) {
  return screen
      .rows[std::clamp(row, 1, kScreenRows) - 1][std::clamp(column, 1, kScreenColumns) - 1];
}

std::string RowText(const Screen& screen, int row, int from, int to) {
  std::string text;
  const ScreenRow& cells = screen.rows[std::clamp(row, 1, kScreenRows) - 1];
  for (int c = std::max(from, 1); c <= std::min(to, kScreenColumns); ++c) {
    text += static_cast<char>(cells[c - 1].ch);
  }
  return text;
}

}  // namespace sysopkit
