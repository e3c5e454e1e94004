/*
 * Checks the screen model through its public functions: cursor moves, wrapping, scrolling,
 * attributes, number layout and the changed flag. Each test builds its own Screen, so no state
 * passes from one to the next. The helpers give rows that can be told apart after a scroll, and
 * cut trailing blanks so that the expected texts stay short.
 */
#include "common/screen/screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace sysopkit {
namespace {

// Fills every row with its own text "row N" so that moves can be told apart.
Screen NumberedScreen() {
  // No text reaches column 80, so nothing scrolls here; the cursor ends at column 7 of row 25.
  Screen screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    GotoXY(screen, 1, row);
    WriteText(screen, "row " + std::to_string(row));
  }
  return screen;
}

std::string Trimmed(std::string text) {
  // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string RowTextOf(const ScreenRow& row) {
  std::string text;
  for (const Cell& cell : row) text += static_cast<char>(cell.ch);
  return Trimmed(text);
}

TEST(ScreenTest, StartsBlankInLightGreyAtTopLeft) {
  Screen screen;
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.attr, 0x07);
  EXPECT_EQ(CellAt(screen, 80, 25), (Cell{' ', 0x07}));
}

TEST(ScreenTest, WriteMovesTheCursorAndWrapsAfterColumn80) {
  Screen screen;
  // Three cells are left from column 78, so "d" starts row 4 and the cursor ends at column 2.
  GotoXY(screen, 78, 3);
  WriteText(screen, "abcd");
  EXPECT_EQ(RowText(screen, 3, 78, 80), "abc");
  EXPECT_EQ(RowText(screen, 4, 1, 1), "d");
  EXPECT_EQ(screen.column, 2);
  EXPECT_EQ(screen.row, 4);

  // The character in column 80 moves the cursor on at once.
  GotoXY(screen, 80, 10);
  WriteText(screen, "z");
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.row, 11);
}

// A text of several rows, written at once from anywhere, fills the cells
// one after the other as byte-at-a-time writes do, scrolling below row 25.
TEST(ScreenTest, ALongTextWrapsAndScrollsAsItsBytesOneByOne) {
  struct Case {
    int column;
    int row;
    std::size_t length;
  };
  // The lengths 80 and 81 stand on either side of a full row. One byte at (80, 24) wraps without
  // scrolling, while the first of two at (80, 25) scrolls. The 2000 bytes from (1, 25) are 25 full
  // rows and scroll 25 times, so nothing of the numbered rows is left.
  const Case cases[] = {{1, 1, 80},  {1, 1, 81},   {37, 12, 200}, {80, 24, 1},
                        {80, 25, 2}, {5, 23, 400}, {1, 25, 2000}};
  for (const Case& c : cases) {
    std::string text;
    // 80 is not a multiple of 26, so neighbouring full rows begin with different letters and a row
    // out of place shows.
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
    Screen whole = NumberedScreen();
    // Copied before any write, so that cells the text does not reach are the same in both.
    Screen bytes = whole;
    GotoXY(whole, c.column, c.row);
    GotoXY(bytes, c.column, c.row);
    WriteText(whole, text);
    for (char b : text) WriteText(bytes, std::string_view(&b, 1));
    for (int row = 1; row <= kScreenRows; ++row) {
      EXPECT_EQ(RowText(whole, row), RowText(bytes, row)) << c.length << " row " << row;
    }
    EXPECT_EQ(whole.column, bytes.column) << c.length;
    EXPECT_EQ(whole.row, bytes.row) << c.length;
    EXPECT_EQ(whole.scrolled_off.size(), bytes.scrolled_off.size()) << c.length;
  }
}

// Every byte, CR, LF and the other control bytes included, takes one cell:
// a field written at a place stays within its row.
TEST(ScreenTest, EveryByteTakesOneCell) {
  // An int counter, since a byte could not pass 0xFF to end the loop.
  for (int b = 0; b <= 0xFF; ++b) {
    Screen screen;
    GotoXY(screen, 10, 5);
    // The braced list gives a string of exactly three bytes, so a zero byte is kept and does not
    // end the text.
    WriteText(screen, std::string{'<', static_cast<char>(b), '>'});
    EXPECT_EQ(RowText(screen, 5, 10, 12), (std::string{'<', static_cast<char>(b), '>'})) << b;
    EXPECT_EQ(screen.column, 13) << b;
    EXPECT_EQ(screen.row, 5) << b;
    EXPECT_EQ(Trimmed(RowText(screen, 6)), "") << b;
  }
}

TEST(ScreenTest, WriteLineEndsTheLineAfterItsText) {
  Screen screen;
  GotoXY(screen, 5, 2);
  WriteLine(screen, "a\rb\nc");
  // CR and LF sit in columns 6 and 8 as plain cells; only the end of WriteLine moves the cursor to
  // row 3.
  EXPECT_EQ(RowText(screen, 2, 5, 9), "a\rb\nc");
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.row, 3);
  WriteLine(screen);
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.row, 4);
}

TEST(ScreenTest, LineEndOnRow25ScrollsUpOneRow) {
  Screen screen = NumberedScreen();
  screen.scrolled_off.clear();
  // Set before the scroll so that the incoming row's attribute, 0x0F, differs from the default
  // 0x07.
  HighVideo(screen);
  GotoXY(screen, 1, 25);
  WriteLine(screen, "new");
  EXPECT_EQ(Trimmed(RowText(screen, 1)), "row 2");
  EXPECT_EQ(Trimmed(RowText(screen, 23)), "row 24");
  // "new" covers the first three cells of "row 25"; the rest of the old text stays and moves up
  // with it.
  EXPECT_EQ(Trimmed(RowText(screen, 24)), "new 25");
  EXPECT_EQ(Trimmed(RowText(screen, 25)), "");
  EXPECT_EQ(CellAt(screen, 1, 25).attr, 0x0F);  // the new row in the current attribute
  EXPECT_EQ(screen.row, 25);
  EXPECT_EQ(screen.column, 1);
  ASSERT_EQ(screen.scrolled_off.size(), 1u);
  EXPECT_EQ(RowTextOf(screen.scrolled_off[0]), "row 1");
}

TEST(ScreenTest, CharacterInColumn80OfRow25ScrollsAtOnce) {
  Screen screen = NumberedScreen();
  screen.scrolled_off.clear();
  GotoXY(screen, 80, 25);
  WriteText(screen, "Z");
  EXPECT_EQ(screen.row, 25);
  EXPECT_EQ(screen.column, 1);
  // The byte was put on row 25, but the scroll it caused has already carried it to row 24.
  EXPECT_EQ(CellAt(screen, 80, 24).ch, 'Z');
  EXPECT_EQ(Trimmed(RowText(screen, 25)), "");
  EXPECT_EQ(screen.scrolled_off.size(), 1u);
}

TEST(ScreenTest, ScrolledRowsAreKeptUpToTheLimitOldestDropped) {
  Screen screen;
  constexpr int kLines = 2100;
  for (int i = 0; i < kLines; ++i) WriteLine(screen, std::to_string(i));
  // Line i is on row i + 1 until the screen fills; every later line scrolls.
  ASSERT_EQ(screen.scrolled_off.size(), kMaxScrolledRows);
  const int first_kept = kLines - 24 - static_cast<int>(kMaxScrolledRows);
  EXPECT_EQ(RowTextOf(screen.scrolled_off.front()), std::to_string(first_kept));
  EXPECT_EQ(RowTextOf(screen.scrolled_off.back()), std::to_string(kLines - 25));
  EXPECT_EQ(Trimmed(RowText(screen, 1)), std::to_string(kLines - 24));
  EXPECT_EQ(Trimmed(RowText(screen, 24)), std::to_string(kLines - 1));
}

TEST(ScreenTest, ClearFillsTheCurrentAttributeAndHomesTheCursor) {
  Screen screen = NumberedScreen();
  // With 0x0F current, a clear that filled with the default attribute would fail below.
  HighVideo(screen);
  ClearScreen(screen);
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.row, 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // ASSERT ends the test at the first wrong cell, where EXPECT could report all 2000.
      ASSERT_EQ(CellAt(screen, column, row), (Cell{' ', 0x0F})) << column << "," << row;
    }
  }
}

TEST(ScreenTest, UnwrittenCellsLastUntilWrittenClearedOrScrolledAway) {
  Screen screen;
  WriteLine(screen, "gone");
  // Both values lie outside the screen and are clamped to the last cell, so the single byte
  // written below is enough to scroll.
  StartUnwritten(screen, 90, 30);
  EXPECT_EQ(screen.column, 80);
  EXPECT_EQ(screen.row, 25);
  EXPECT_TRUE(screen.scrolled_off.empty());
  EXPECT_EQ(CellAt(screen, 1, 1), kUnwrittenCell);
  EXPECT_EQ(CellAt(screen, 80, 25), kUnwrittenCell);
  // Written, and scrolled: the new row is blank, the others keep what they hold.
  WriteText(screen, "x");
  EXPECT_EQ(CellAt(screen, 80, 24).ch, 'x');
  EXPECT_EQ(CellAt(screen, 1, 25), (Cell{' ', kDefaultAttribute}));
  // This row was row 25 before the scroll: moving a row keeps its unwritten cells as they are.
  EXPECT_EQ(CellAt(screen, 1, 24), kUnwrittenCell);
  EXPECT_TRUE(HasUnwrittenCells(screen));
  ClearScreen(screen);
  EXPECT_FALSE(HasUnwrittenCells(screen));
}

TEST(ScreenTest, GotoXYClampsToTheScreen) {
  // Column and row are clamped apart from each other: (-5, 10) changes only the column. The
  // INT_MIN and INT_MAX case checks that the extremes clamp like any other value.
  struct {
    int column, row, want_column, want_row;
  } const kCases[] = {
      {1, 1, 1, 1},      {80, 25, 80, 25},          {0, 0, 1, 1}, {81, 26, 80, 25}, {-5, 10, 1, 10},
      {40, 100, 40, 25}, {INT_MIN, INT_MAX, 1, 25},
  };
  for (const auto& c : kCases) {
    Screen screen;
    GotoXY(screen, c.column, c.row);
    EXPECT_EQ(screen.column, c.want_column) << c.column << "," << c.row;
    EXPECT_EQ(screen.row, c.want_row) << c.column << "," << c.row;
  }
}

TEST(ScreenTest, HighAndLowVideoChangeOnlyTheIntensityBit) {
  Screen screen;
  HighVideo(screen);
  WriteText(screen, "H");
  LowVideo(screen);
  WriteText(screen, "L");
  EXPECT_EQ(CellAt(screen, 1, 1).attr, 0x0F);
  EXPECT_EQ(CellAt(screen, 2, 1).attr, 0x07);

  // 0x9E without the bit 0x08 is 0x96; the blink bit and both colours must come through unchanged.
  screen.attr = 0x9E;  // blink, blue on yellow, intense
  LowVideo(screen);
  EXPECT_EQ(screen.attr, 0x96);
  HighVideo(screen);
  EXPECT_EQ(screen.attr, 0x9E);
}

TEST(ScreenTest, NumbersAreRightAlignedInTheirWidth) {
  // The minus sign counts towards the width: -12 takes three columns and gets two blanks in 5. A
  // number as wide as its field or wider, and a width of 0 or less, get no blanks. The LONG_MIN
  // text is that of a 64-bit long.
  struct {
    long n;
    int width;
    std::string_view text;
  } const kCases[] = {
      {5, 3, "  5"},
      {-12, 5, "  -12"},
      {12345, 3, "12345"},
      {0, 0, "0"},
      {42, 2, "42"},
      {7, -1, "7"},
      {LONG_MIN, 0, "-9223372036854775808"},
  };
  for (const auto& c : kCases) {
    Screen screen;
    WriteNumber(screen, c.n, c.width);
    EXPECT_EQ(RowText(screen, 1, 1, static_cast<int>(c.text.size())), c.text)
        << c.n << " in " << c.width;
    // The cursor must stand just after the last digit, which also shows that no blank was added
    // behind the number.
    EXPECT_EQ(screen.column, 1 + static_cast<int>(c.text.size())) << c.n << " in " << c.width;
  }
}

TEST(ScreenTest, EveryChangeMarksTheScreenChanged) {
  Screen screen;
  // The plus turns each lambda into a plain function pointer; as lambdas they would have four
  // different types and could not share one list.
  const auto changes = {
      +[](Screen& s) { WriteText(s, "x"); },
      +[](Screen& s) { GotoXY(s, 5, 5); },
      +[](Screen& s) { ClearScreen(s); },
      +[](Screen& s) { ScrollUp(s); },
  };
  int i = 0;
  for (auto change : changes) {
    // The flag starts true and the model's functions only ever set it, so without this reset a
    // change that failed to set it would go unnoticed.
    screen.changed = false;
    change(screen);
    EXPECT_TRUE(screen.changed) << "change " << i++;
  }
}

}  // namespace
}  // namespace sysopkit
