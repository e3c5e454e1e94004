// The page-by-page display of one mail file under its header.
//
// The first page holds at most 21 lines (rows 2 to 22) under the header on
// row 1, every later page at most 22 (rows 1 to 22). A full page pauses with
// "<more>" only while at least two lines are still to come; the last line of
// the file always stands one row below the next free row (so one blank row
// precedes it), on row 24 at the lowest, where the menu is then written over
// its beginning. The layout is worked out here over a line source, apart from
// the screen: the caller places the lines and shows the pause.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/files/line_source.h"

namespace sysopkit {

// The rows of the page layout.
constexpr int kFirstTextRow = 2;  // the first page's first line, below the header
constexpr int kLastTextRow = 22;  // the last row of every page's text
constexpr int kMoreColumn = 36;   // "<more>" at (36, 24)
constexpr int kMoreRow = 24;

// The longest line kept: the rest of a longer line is skipped.
constexpr std::size_t kMaxMailLine = 255;

// What the display does: put a line at column 1 of a row, and pause at a full
// page (show "<more>", wait for a key, clear the screen).
struct MailPageSink {
  std::function<void(int row, std::string_view line)> place;
  std::function<void()> more;
};

// Reads the lines of source (a mail file's: a Ctrl-Z ends it, each line cut
// to kMaxMailLine) and gives each its row, pausing between pages.
void ShowMailPages(const AnyLineSource& source, const MailPageSink& sink);

}  // namespace sysopkit
