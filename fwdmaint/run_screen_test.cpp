#include "fwdmaint/run_screen.h"

#include <string>

#include <gtest/gtest.h>

namespace sysopkit {
namespace {

TEST(PhaseFieldTest, EachPhaseHasItsWordColumnAndField) {
  struct Case {
    Phase phase;
    const char* text;
    int word_column;
    int last_column;
  };
  const Case cases[] = {
      {Phase::kParsingBlanks, "Parsing Blanks", 2, 77},
      {Phase::kZeroingArrays, "Zeroing Arrays", 32, 77},
      {Phase::kReadingWriting, "Reading/Writing", 17, 77},
      {Phase::kReadingSorting, "Reading/Sorting", 46, 77},
      {Phase::kWritingSortedData, "Writing Sorted Data", 59, 77},
      {Phase::kWritingToDisk, "WRITING TO DISK", 24, 38},
  };
  for (const Case& c : cases) {
    const PhaseField field = PhaseFieldOf(c.phase);
    EXPECT_EQ(field.text, c.text);
    EXPECT_EQ(field.word_column, c.word_column) << c.text;
    EXPECT_EQ(field.first_column, 2) << c.text;
    EXPECT_EQ(field.first_column + field.columns - 1, c.last_column) << c.text;
    const std::string expected =
        std::string(c.word_column - 2, ' ') + c.text +
        std::string(c.last_column - c.word_column + 1 - std::string(c.text).size(), ' ');
    EXPECT_EQ(PhaseFieldText(c.phase), expected) << c.text;
  }
}

TEST(SubsectionLineTextTest, NameAndFourBlanksOrNineBlanks) {
  EXPECT_EQ(SubsectionLineText("W1AW-1", false), "BBS SubSection W1AW-1    ");
  EXPECT_EQ(SubsectionLineText("", false), "BBS SubSection     ");
  EXPECT_EQ(SubsectionLineText("         ", true), "BBS SubSection          ");
}

// The observer's reports land in their fields of the screen model, and
// nothing else of the screen changes.
TEST(RunScreenObserverTest, EachReportWritesItsOwnField) {
  Console console;  // not open: the model only
  DrawRunFrame(console);
  const Screen frame = console.screen;
  const RunScreenObserver observer{console};
  observer.subsection_shown("W1AW-1", false);
  observer.line_counted(7);
  observer.phase_changed(Phase::kReadingSorting);
  EXPECT_EQ(RowText(console.screen, 11, 26, 50), "BBS SubSection W1AW-1    ");
  EXPECT_EQ(RowText(console.screen, 13, 26, 47), "Processing Line Number");
  EXPECT_EQ(RowText(console.screen, 14, 35, 38), "   7");
  EXPECT_EQ(RowText(console.screen, kPhaseRow, 2, 77), PhaseFieldText(Phase::kReadingSorting));
  // Every 64th count goes through the console's own writes: the same field.
  observer.line_counted(64);
  EXPECT_EQ(RowText(console.screen, 14, 35, 38), "  64");
  EXPECT_EQ(RowText(console.screen, 13, 26, 47), "Processing Line Number");
  observer.line_counted(65535);
  observer.subsection_shown("", true);
  EXPECT_EQ(RowText(console.screen, 14, 35, 39), "65535");
  EXPECT_EQ(RowText(console.screen, 11, 26, 49), "BBS SubSection          ");
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row == 11 || row == 13 || row == 14 || row == kPhaseRow) continue;
    EXPECT_EQ(RowText(console.screen, row), RowText(frame, row)) << "row " << row;
  }
}

// Every count leaves the model as the console's own writes of the label and
// the number leave it (cells, attributes and cursor), whatever the counter's
// width, the attribute, or what stood in the label's place before.
TEST(RunScreenObserverTest, ACountLeavesTheModelAsTheConsoleWritesWouldLeaveIt) {
  struct Case {
    std::uint16_t counter;
    bool high_video;
    bool label_overwritten;
  };
  const Case cases[] = {
      {1, false, false},     {9, false, true},    {10, true, false},   {99, false, false},
      {100, true, true},     {999, false, false}, {1000, false, true}, {9999, true, false},
      {10000, false, false}, {65535, true, true}, {63, true, false},
  };
  for (const Case& c : cases) {
    Console counted;
    DrawRunFrame(counted);
    const RunScreenObserver observer{counted};
    observer.line_counted(4321);  // a wider count before, so every digit cell is written anew
    if (c.label_overwritten) WriteAt(counted, 30, 13, "x");
    if (c.high_video) HighVideo(counted);
    Console written;
    written.screen = counted.screen;
    observer.line_counted(c.counter);
    WriteAt(written, 26, 13, "Processing Line Number");
    GotoXY(written, 35, 14);
    WriteNumber(written, c.counter, 4);
    const Screen& got = counted.screen;
    const Screen& want = written.screen;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        ASSERT_EQ(CellAt(got, column, row), CellAt(want, column, row))
            << "counter " << c.counter << " at (" << column << ", " << row << ")";
      }
    }
    EXPECT_EQ(got.column, want.column) << c.counter;
    EXPECT_EQ(got.row, want.row) << c.counter;
    EXPECT_EQ(got.attr, want.attr) << c.counter;
  }
}

}  // namespace
}  // namespace sysopkit
