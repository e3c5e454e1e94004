#include "fwdmaint/run_screen.h"

#include <algorithm>
#include <charconv>

namespace sysopkit {
namespace {

constexpr std::string_view kSubsectionLabel = "BBS SubSection ";
constexpr std::string_view kNoBbsName = "         ";  // 9 blanks: a plain block
constexpr int kPhaseFirstColumn = 2;
constexpr int kPhaseLastColumn = 77;
constexpr int kDiskPhaseLastColumn = 38;

// The heading of the change at the top right.
void WriteHeading(Console& console, const ForwardChange& change) {
  switch (change.operation) {
    case Operation::kAdd: WriteAt(console, 58, 2, "Adding     To "); break;
    case Operation::kDelete: WriteAt(console, 58, 2, "Deleting   From "); break;
    case Operation::kSort: WriteAt(console, 58, 2, "Sorting "); break;
    case Operation::kSortWithoutHeading: return;
  }
  if (change.operation == Operation::kSort) return;
  WriteAt(console, 58, 3, std::string(19, '-'));
  for (std::size_t i = 0; i < change.CallList.size(); ++i) {
    WriteAt(console, 58, 4 + static_cast<int>(i), change.CallList[i]);
  }
  for (std::size_t i = 0; i < change.BbsList.size(); ++i) {
    WriteAt(console, 69, 4 + static_cast<int>(i), change.BbsList[i]);
  }
}

constexpr std::string_view kLineNumberLabel = "Processing Line Number";

// True when the cells from (column, row) on hold text in the current
// attribute, as writing it there would leave them. Every cell is looked at,
// without a branch for each, as this runs for every line read.
bool Shows(const Screen& screen, int column, int row, std::string_view text) {
  const Cell* cells = &screen.rows[row - 1][column - 1];
  unsigned differ = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    differ |= (cells[i].ch ^ static_cast<std::uint8_t>(text[i])) | (cells[i].attr ^ screen.attr);
  }
  return differ == 0;
}

// Lines counted between two looks at Ctrl-Break and the drawing clock: a
// look costs more than the count itself, and 64 lines pass in microseconds.
constexpr std::uint16_t kLinesPerLook = 64;

// Where the counter stands: right-aligned in 4 columns from (35, 14); 5
// digits take a fifth. No digit reaches column 80, so the cells are written
// as GotoXY and WriteText would write them, without their wrapping.
constexpr int kCounterColumn = 35;
constexpr int kCounterRow = 14;
constexpr int kCounterWidth = 4;
static_assert(kCounterColumn + 5 <= kScreenColumns);

// The counter goes to the model on every line; the console's own writes,
// which check Ctrl-Break and draw when the time has come, on every
// kLinesPerLook-th. The model ends up the same either way: the cursor after
// the counter, every cell as those writes leave it.
void WriteLineCounter(Console& console, std::uint16_t counter) {
  if (counter % kLinesPerLook == 0) {
    WriteAt(console, 26, 13, kLineNumberLabel);
    GotoXY(console, kCounterColumn, kCounterRow);
    WriteNumber(console, counter, kCounterWidth);
    return;
  }
  Screen& screen = console.screen;
  if (!Shows(screen, 26, 13, kLineNumberLabel)) {
    GotoXY(screen, 26, 13);
    WriteText(screen, kLineNumberLabel);
  }
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, counter).ptr;
  const auto length = static_cast<int>(end - digits);
  Cell* cell = &screen.rows[kCounterRow - 1][kCounterColumn - 1];
  for (int i = length; i < kCounterWidth; ++i) *cell++ = Cell{' ', screen.attr};
  for (int i = 0; i < length; ++i)
    *cell++ = Cell{static_cast<std::uint8_t>(digits[i]), screen.attr};
  screen.row = kCounterRow;
  screen.column = kCounterColumn + std::max(length, kCounterWidth);
  screen.changed = true;
}

}  // namespace

PhaseField PhaseFieldOf(Phase phase) {
  constexpr int kWide = kPhaseLastColumn - kPhaseFirstColumn + 1;
  switch (phase) {
    case Phase::kParsingBlanks: return {"Parsing Blanks", 2, kPhaseFirstColumn, kWide};
    case Phase::kZeroingArrays: return {"Zeroing Arrays", 32, kPhaseFirstColumn, kWide};
    case Phase::kReadingWriting: return {"Reading/Writing", 17, kPhaseFirstColumn, kWide};
    case Phase::kReadingSorting: return {"Reading/Sorting", 46, kPhaseFirstColumn, kWide};
    case Phase::kWritingSortedData: return {"Writing Sorted Data", 59, kPhaseFirstColumn, kWide};
    case Phase::kWritingToDisk:
      return {"WRITING TO DISK", 24, kPhaseFirstColumn,
              kDiskPhaseLastColumn - kPhaseFirstColumn + 1};
  }
  return {"", kPhaseFirstColumn, kPhaseFirstColumn, 0};
}

std::string PhaseFieldText(Phase phase) {
  const PhaseField field = PhaseFieldOf(phase);
  std::string text(static_cast<std::size_t>(field.columns), ' ');
  text.replace(static_cast<std::size_t>(field.word_column - field.first_column), field.text.size(),
               field.text);
  return text;
}

std::array<std::string_view, 3> SubsectionLineParts(std::string_view bbs_name, bool plain_block) {
  if (plain_block) return {kSubsectionLabel, kNoBbsName, {}};
  return {kSubsectionLabel, bbs_name, "    "};
}

std::string SubsectionLineText(std::string_view bbs_name, bool plain_block) {
  std::string text;
  for (std::string_view part : SubsectionLineParts(bbs_name, plain_block)) text += part;
  return text;
}

void DrawRunFrame(Console& console) {
  ClrScr(console);
  const std::string bars(77, '\xCD');
  Write(console, "\xC9" + bars + "\xBB");
  for (int row = 2; row <= 23; ++row) {
    WriteAt(console, 1, row, "\xBA");
    WriteAt(console, 79, row, "\xBA");
  }
  WriteAt(console, 1, 24, "\xC8" + bars + "\xBC");
}

void ShowPhase(Console& console, Phase phase) {
  const PhaseField field = PhaseFieldOf(phase);
  WriteAt(console, field.first_column, kPhaseRow, PhaseFieldText(phase));
}

void RunScreenObserver::file_started(std::string_view name, const ForwardChange& change) const {
  ShowRewriting(console, name, change);
}

void RunScreenObserver::phase_changed(Phase phase) const { ShowPhase(console, phase); }

void RunScreenObserver::subsection_shown(std::string_view bbs_name, bool plain_block) const {
  GotoXY(console, 26, 11);
  for (std::string_view part : SubsectionLineParts(bbs_name, plain_block)) Write(console, part);
}

void RunScreenObserver::line_counted(std::uint16_t counter) const {
  WriteLineCounter(console, counter);
}

void ShowRewriting(Console& console, std::string_view name, const ForwardChange& change) {
  WriteAt(console, 26, 9, "Rewriting " + std::string(name) + std::string(9, ' '));
  WriteHeading(console, change);
}

}  // namespace sysopkit
