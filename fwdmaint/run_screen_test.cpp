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

}  // namespace
}  // namespace sysopkit
