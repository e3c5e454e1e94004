/*
 * Checks the page layout without a screen: a sink records each placed line and each pause as a
 * text event, and the list is compared with the one wanted. Numbered lines serve as input, and the
 * wanted events are built from short runs of consecutive rows.
 */
#include "oldmail/mail_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sysopkit {
namespace {

using Events = std::vector<std::string>;

// The display of a file of the given lines ("L1", "L2", ...), as events
// "ROW:TEXT" and "more".
Events Shown(const std::vector<std::string>& lines) {
  const AnyLineSource source = LinesOf(lines);
  Events events;
  const MailPageSink sink{[&](int row, std::string_view line) {
                            events.push_back(std::to_string(row) + ":" + std::string(line));
                          },
                          [&] { events.push_back("more"); }};
  ShowMailPages(source, sink);
  return events;
}

std::vector<std::string> Lines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("L" + std::to_string(i));
  return lines;
}

// Lines first..first+count-1 on consecutive rows from row.
void AddRun(Events& events, int first, int row, int count) {
  for (int i = 0; i < count; ++i)
    events.push_back(std::to_string(row + i) + ":L" + std::to_string(first + i));
}

// Each run is a first line number, its row and a count; a count of 0 stands for one empty line. A
// run on row 1 opens a new page, so "more" goes before it unless it is the first. For 24 lines, L1
// to L21 stand on rows 2 to 22, then comes "more", L22 and L23 on rows 1 and 2, and L24 on row 4.
Events Layout(std::initializer_list<std::tuple<int, int, int>> runs, bool more_between = true) {
  Events events;
  bool first = true;
  for (const auto& [line, row, count] : runs) {
    if (!first && more_between && row == 1) events.push_back("more");
    first = false;
    if (count == 0) {
      events.push_back(std::to_string(row) + ":");
    } else {
      AddRun(events, line, row, count);
    }
  }
  return events;
}

TEST(MailPagesTest, EveryLineOnItsRow) {
  struct Case {
    int lines;
    Events want;
  };
  // The counts lie around the page limits. With 22 lines the last one still fits on row 24; with
  // 23 two are left after row 22, so the page pauses.
  const Case cases[] = {
      // An empty file: one empty line, one row below the next free row.
      {0, Layout({{0, 3, 0}})},
      {1, Layout({{1, 3, 1}})},
      {2, Layout({{1, 2, 1}, {2, 4, 1}})},
      {20, Layout({{1, 2, 19}, {20, 22, 1}})},
      {21, Layout({{1, 2, 20}, {21, 23, 1}})},
      {22, Layout({{1, 2, 21}, {22, 24, 1}})},
      {23, Layout({{1, 2, 21}, {22, 1, 1}, {23, 3, 1}})},
      {24, Layout({{1, 2, 21}, {22, 1, 2}, {24, 4, 1}})},
      {44, Layout({{1, 2, 21}, {22, 1, 22}, {44, 24, 1}})},
      {45, Layout({{1, 2, 21}, {22, 1, 22}, {44, 1, 1}, {45, 3, 1}})},
      {67, Layout({{1, 2, 21}, {22, 1, 22}, {44, 1, 22}, {66, 1, 1}, {67, 3, 1}})},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(Lines(c.lines)), c.want) << c.lines << " lines";
}

TEST(MailPagesTest, MoreOnlyWhileTwoLinesAreLeft) {
  for (int count = 0; count <= 70; ++count) {
    const Events events = Shown(Lines(count));
    int mores = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i] != "more") continue;
      ++mores;
      // After a pause at least two lines follow.
      ASSERT_GE(events.size() - i - 1, 2u) << count << " lines";
    }
    // The first page takes up to 22 lines, counting the last line on row 24, and each further 22
    // or part of them adds a page. 44 lines give 1 + 43 / 22 = 2 pages, 45 give 1 + 44 / 22 = 3.
    const int pages = count <= 22 ? 1 : 1 + (count - 22 + 21) / 22;
    EXPECT_EQ(mores, pages - 1) << count << " lines";
    for (const std::string& event : events) {
      if (event == "more") continue;
      // stoi stops at the colon, so "24:L22" gives 24.
      const int row = std::stoi(event);
      EXPECT_GE(row, 1) << count;
      EXPECT_LE(row, 24) << count;
    }
  }
}

TEST(MailPagesTest, LinesArePassedAsRead) {
  // 255 bytes is the longest line kept, and the control bytes of the third must reach the sink
  // unchanged.
  const std::vector<std::string> lines = {std::string(255, 'x'), "", "\x1b[2J\x07\x0c"};
  const Events events = Shown(lines);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "2:" + lines[0]);
  EXPECT_EQ(events[1], "3:");
  // Row 4 would be the next free one; the last line goes one lower.
  EXPECT_EQ(events[2], "5:" + lines[2]);
}

}  // namespace
}  // namespace sysopkit
