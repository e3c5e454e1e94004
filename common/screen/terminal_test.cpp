#include "common/screen/terminal.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <stdlib.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/host/cp437.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// A terminal emulator (libvterm) that the drawing is fed into, with the rows
// it pushed into its scrollback.
class Emulator {
 public:
  Emulator(int rows, int columns) : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.sb_pushline = &Emulator::PushLine;
    callbacks_.settermprop = &Emulator::SetTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The code point shown at (column, row), 1-based; a blank for an empty cell.
  char32_t CharAt(int column, int row) const {
    return Cell(column, row).chars[0] == 0 ? U' ' : Cell(column, row).chars[0];
  }
  bool BoldAt(int column, int row) const { return Cell(column, row).attrs.bold != 0; }

  int CursorColumn() const { return Cursor().col + 1; }
  int CursorRow() const { return Cursor().row + 1; }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  bool cursor_visible = true;
  std::vector<std::u32string> scrollback;  // the first 80 cells of each row pushed

 private:
  VTermScreenCell Cell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    std::u32string line;
    for (int i = 0; i < cols && i < kScreenColumns; ++i)
      line += cells[i].chars[0] == 0 ? U' ' : cells[i].chars[0];
    static_cast<Emulator*>(user)->scrollback.push_back(line);
    return 1;
  }
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<Emulator*>(user)->cursor_visible = value->boolean != 0;
    return 1;
  }

  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
};

std::u32string Glyphs(const ScreenRow& row) {
  std::u32string text;
  for (const Cell& cell : row) text += Cp437CodePoint(cell.ch);
  return text;
}

// "" when the emulator shows the model in its top-left 80 x 25 cells, blanks
// elsewhere, with the cursor at the model's; else the first difference.
std::string Mismatch(const Emulator& term, const Screen& screen, bool blank_outside = true) {
  for (int row = 1; row <= term.rows(); ++row) {
    for (int column = 1; column <= term.columns(); ++column) {
      const bool inside = row <= kScreenRows && column <= kScreenColumns;
      if (!inside && !blank_outside) continue;
      const Cell want = inside ? CellAt(screen, column, row) : Cell{' ', 0};
      const char32_t want_char = Cp437CodePoint(want.ch);
      const bool want_bold = (want.attr & kIntensityBit) != 0;
      if (term.CharAt(column, row) != want_char || term.BoldAt(column, row) != want_bold) {
        return "cell (" + std::to_string(column) + "," + std::to_string(row) + "): want U+" +
               std::to_string(want_char) + (want_bold ? " bold" : "") + ", shown U+" +
               std::to_string(term.CharAt(column, row)) + (term.BoldAt(column, row) ? " bold" : "");
      }
    }
  }
  if (term.CursorColumn() != screen.column || term.CursorRow() != screen.row) {
    return "cursor at (" + std::to_string(term.CursorColumn()) + "," +
           std::to_string(term.CursorRow()) + "), model at (" + std::to_string(screen.column) +
           "," + std::to_string(screen.row) + ")";
  }
  if (!term.cursor_visible) return "cursor left hidden";
  return "";
}

// The bytes of out that are not in a CSI sequence; an ESC that starts no CSI
// sequence is kept, so that it shows.
std::string OutsideSequences(std::string_view out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
    } else {
      text += out[i];
    }
  }
  return text;
}

// Renders and feeds the update to term; gives the update.
std::string Draw(Terminal& terminal, Screen& screen, Emulator& term) {
  const std::string out = RenderUpdate(terminal, screen);
  term.Feed(out);
  return out;
}

// A terminal drawing on fd in the strings of type's terminfo entry (ECMA-48
// for ""), with `rows` rows.
Terminal TerminalOfType(const char* type, int rows, int fd = -1) {
  Terminal terminal = TerminalOnFd(fd, true);
  EXPECT_EQ(TerminalTypeProblem(type, fd, &terminal.strings), "") << type;
  terminal.rows = rows;
  return terminal;
}

// The text of the emulator's row without its trailing blanks, as UTF-8 of
// ASCII.
std::string EmulatorRow(const Emulator& term, int row) {
  std::string text;
  for (int column = 1; column <= term.columns(); ++column) {
    text += static_cast<char>(term.CharAt(column, row));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::u32string> GlyphRows(const std::deque<ScreenRow>& rows) {
  std::vector<std::u32string> out;
  for (const ScreenRow& row : rows) out.push_back(Glyphs(row));
  return out;
}

TEST(TerminalTest, FirstDrawingClearsTheWholeTerminal) {
  for (auto [rows, columns] : {std::pair{25, 80}, std::pair{40, 120}}) {
    Emulator term(rows, columns);
    for (int i = 0; i < rows; ++i) term.Feed(std::string(columns, 'j') + "\r\n");
    Terminal terminal = TerminalOnFd(-1, true);
    Screen screen;
    WriteText(screen, "hello");
    Draw(terminal, screen, term);
    EXPECT_EQ(Mismatch(term, screen), "") << rows << "x" << columns;
  }
}

TEST(TerminalTest, ANewTerminalGetsTheWholeModel) {
  Terminal first = TerminalOnFd(-1, true);
  Screen screen;
  WriteText(screen, "drawn before");
  RenderUpdate(first, screen);
  ASSERT_FALSE(screen.changed);
  Emulator term(25, 80);
  Terminal second = TerminalOnFd(-1, true);
  Draw(second, screen, term);
  EXPECT_EQ(Mismatch(term, screen), "");
}

// A resized terminal may show anything where the model's cells were: the
// drawing after TerminalResized puts every cell right again; one without it
// would leave the stale cells.
TEST(TerminalTest, AfterAResizeTheWholeScreenIsDrawnAfresh) {
  for (bool resized : {false, true}) {
    Emulator term(25, 80);
    Terminal terminal = TerminalOnFd(-1, true);
    Screen screen;
    GotoXY(screen, 30, 12);
    HighVideo(screen);
    WriteText(screen, "kept in place");
    GotoXY(screen, 1, 25);
    LowVideo(screen);
    WriteText(screen, "bottom row");
    Draw(terminal, screen, term);
    ASSERT_EQ(Mismatch(term, screen), "");
    term.Feed("\x1b[r\x1b[0m\x1b[2J\x1b[5;5Hstale");  // what a resize may leave
    if (resized) TerminalResized(terminal);
    Draw(terminal, screen, term);
    EXPECT_EQ(Mismatch(term, screen).empty(), resized) << Mismatch(term, screen);
  }
}

TEST(TerminalTest, OnlyChangedCellsAreSent) {
  Emulator term(25, 80);
  Terminal terminal = TerminalOnFd(-1, true);
  Screen screen;
  WriteText(screen, "some text on the first row");
  Draw(terminal, screen, term);
  EXPECT_EQ(RenderUpdate(terminal, screen), "");  // nothing changed

  GotoXY(screen, 10, 5);
  WriteText(screen, "Q");
  HighVideo(screen);
  GotoXY(screen, 1, 1);
  WriteText(screen, "s");  // the same byte, now bold
  GotoXY(screen, 40, 20);
  const std::string out = Draw(terminal, screen, term);
  EXPECT_EQ(OutsideSequences(out), "sQ");
  EXPECT_EQ(Mismatch(term, screen), "");

  GotoXY(screen, 3, 3);  // only the cursor moves
  const std::string move = Draw(terminal, screen, term);
  EXPECT_EQ(OutsideSequences(move), "");
  EXPECT_EQ(Mismatch(term, screen), "");
}

TEST(TerminalTest, RandomEditsAndScrollsKeepTheTerminalEqualToTheModel) {
  // The types' own strings, which the emulator reads as ECMA-48 does.
  for (const char* type : {"", "xterm", "vt100"})
    for (auto [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
      SCOPED_TRACE(type);
      Emulator term(rows, columns);
      Terminal terminal = TerminalOfType(type, rows);
      Screen screen;
      std::mt19937 random(20240601);
      auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
      };
      std::vector<std::u32string> departed;
      for (int round = 0; round < 300; ++round) {
        for (int op = pick(1, 5); op > 0; --op) {
          switch (pick(0, 9)) {
            case 0: GotoXY(screen, pick(0, 82), pick(0, 27)); break;
            case 1: HighVideo(screen); break;
            case 2: LowVideo(screen); break;
            case 3:
              if (pick(0, 9) == 0) ClearScreen(screen);
              break;
            case 4: WriteLine(screen, "line " + std::to_string(round)); break;
            case 5:
              GotoXY(screen, 80, 25);
              WriteText(screen, "#");
              break;
            default: {
              std::string text;
              for (int n = pick(1, 120); n > 0; --n) text += static_cast<char>(pick(0, 255));
              WriteText(screen, text);
            }
          }
        }
        for (const auto& row : GlyphRows(screen.scrolled_off)) departed.push_back(row);
        Draw(terminal, screen, term);
        ASSERT_EQ(Mismatch(term, screen), "") << rows << "x" << columns << " round " << round;
        ASSERT_TRUE(screen.scrolled_off.empty());
        ASSERT_FALSE(screen.changed);
      }
      EXPECT_EQ(term.scrollback, departed) << rows << "x" << columns;
    }
}

TEST(TerminalTest, ScrolledRowsGoToTheScrollbackAndRowsBelowStay) {
  for (std::size_t scrolls : {1u, 24u, 25u, 30u, 2100u}) {
    for (auto [rows, columns] : {std::pair{25, 80}, std::pair{40, 120}}) {
      Emulator term(rows, columns);
      Terminal terminal = TerminalOnFd(-1, true);
      Screen screen;
      for (int i = 1; i <= 24; ++i) WriteLine(screen, "first " + std::to_string(i));
      HighVideo(screen);
      WriteText(screen, "bold");
      Draw(terminal, screen, term);
      if (rows > kScreenRows) {
        // Something of the terminal's own below the screen must survive.
        term.Feed("\x1b[30;5Hkeep");
        terminal.shown_column = 0;
      }
      for (std::size_t i = 0; i < scrolls; ++i)
        WriteLine(screen, "\xC9\xCD scrolled " + std::to_string(i));
      const auto departed = GlyphRows(screen.scrolled_off);
      ASSERT_EQ(departed.size(), std::min<std::size_t>(scrolls, kMaxScrolledRows));
      Draw(terminal, screen, term);
      ASSERT_EQ(Mismatch(term, screen, rows == kScreenRows), "")
          << scrolls << " on " << rows << "x" << columns;
      EXPECT_EQ(term.scrollback, departed) << scrolls << " on " << rows << "x" << columns;
      if (rows > kScreenRows) {
        std::u32string kept;
        for (int column = 5; column < 9; ++column) kept += term.CharAt(column, 30);
        EXPECT_EQ(kept, U"keep") << scrolls;
        EXPECT_EQ(term.CharAt(81, 1), U' ');
      }
    }
  }
}

// A terminal taken over as it shows: the rows above the cursor, and what
// stands before it on its row, stay as the model writes there and scrolls;
// once the model is cleared the drawing is the whole model again. A cursor
// below row 25 is first scrolled up to row 25.
TEST(TerminalTest, TakenOverTextStaysUntilTheModelIsCleared) {
  auto row_text = [](const Emulator& term, int row) {
    std::u32string text;
    for (int column = 1; column <= kScreenColumns; ++column) text += term.CharAt(column, row);
    text.erase(text.find_last_not_of(U' ') + 1);
    return text;
  };
  struct {
    int rows, lines;  // of the terminal, and the lines it showed (the cursor below them)
    int column;       // where the cursor stands on its row
    int top;          // the number of the line shown on row 1 after the prompt's line end
  } const cases[] = {{25, 3, 1, 1}, {25, 2, 7, 1}, {25, 24, 1, 2}, {40, 34, 1, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.lines) + " lines");
    Emulator term(c.rows, kScreenColumns);
    for (int i = 1; i <= c.lines; ++i) term.Feed("line " + std::to_string(i) + "\r\n");
    term.Feed(std::string(c.column - 1, '>'));
    Terminal terminal = TerminalOnFd(-1, true);
    const int row = c.lines + 1;
    term.Feed(TakeOverShownText(terminal, row, c.rows));
    Screen screen;
    StartUnwritten(screen, c.column, std::min(row, kScreenRows));
    HighVideo(screen);
    WriteLine(screen, "prompt");
    LowVideo(screen);
    Draw(terminal, screen, term);
    const int prompt_row = screen.row - 1;
    EXPECT_EQ(row_text(term, prompt_row), std::u32string(c.column - 1, U'>') + U"prompt");
    EXPECT_TRUE(term.BoldAt(c.column, prompt_row));
    EXPECT_FALSE(term.BoldAt(1, 1));
    for (int r = 1; r < prompt_row; ++r) {
      const std::string line = "line " + std::to_string(c.top + r - 1);
      EXPECT_EQ(row_text(term, r), std::u32string(line.begin(), line.end())) << r;
    }
    EXPECT_EQ(term.CursorColumn(), 1);
    EXPECT_EQ(term.CursorRow(), prompt_row + 1);
    EXPECT_EQ(term.scrollback.size(), static_cast<std::size_t>(c.top - 1));
    EXPECT_TRUE(terminal.on_shown_text);
    ClearScreen(screen);
    WriteText(screen, "menu");
    Draw(terminal, screen, term);
    EXPECT_EQ(Mismatch(term, screen), "");
    EXPECT_FALSE(terminal.on_shown_text);
  }
}

TEST(TerminalTest, CellBytesNeverReachTheTerminalAsControlCodes) {
  for (bool utf8 : {true, false}) {
    Emulator term(25, 80);
    Terminal terminal = TerminalOnFd(-1, utf8);
    Screen screen;
    for (int b = 0; b < 256; ++b) {
      const auto attr = static_cast<std::uint8_t>(b % 3 == 0 ? 0x0F : 0x07);
      screen.rows[b / 64 * 2][b % 64] = Cell{static_cast<std::uint8_t>(b), attr};
    }
    GotoXY(screen, 1, 10);
    const std::string out = Draw(terminal, screen, term);
    const std::string text = OutsideSequences(out);
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      ASSERT_FALSE(b < 0x20 || b == 0x7F)
          << "control byte " << int{b} << (utf8 ? " in UTF-8" : " in ASCII");
      if (!utf8) {
        ASSERT_LT(b, 0x80) << "non-ASCII byte " << int{b};
      }
    }
    if (utf8) {
      EXPECT_EQ(Mismatch(term, screen), "");
    } else {
      for (int b = 0; b < 256; ++b) {
        const char32_t shown = term.CharAt(b % 64 + 1, b / 64 * 2 + 1);
        EXPECT_EQ(shown, static_cast<char32_t>(Cp437Ascii(static_cast<std::uint8_t>(b))))
            << "byte " << b;
      }
    }
  }
}

TEST(TerminalTest, DrawScreenWritesAllThroughPartialWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);  // writes come back short or with EAGAIN
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  Terminal terminal = TerminalOnFd(fds[1], true);
  Screen screen;
  for (int i = 0; i < 2100; ++i)
    WriteLine(screen, "\xB0\xB1\xB2 row " + std::to_string(i) + std::string(60, '\xDB'));
  const auto departed = GlyphRows(screen.scrolled_off);
  DrawScreen(terminal, screen);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_GT(received.size(), 65536u);  // more than a pipe holds at once
  Emulator term(25, 80);
  term.Feed(received);
  EXPECT_EQ(Mismatch(term, screen), "");
  EXPECT_EQ(term.scrollback, departed);
}

TEST(TerminalTest, FailedWriteRaisesDeviceWriteFaultAndStopsDrawing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  Terminal terminal = TerminalOnFd(fds[1], true);
  Screen screen;
  WriteText(screen, "x");
  try {
    DrawScreen(terminal, screen);
    ADD_FAILURE() << "no DosError";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code, kErrDeviceWriteFault);
    EXPECT_EQ(error.operation, "write");
  }
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(terminal.fd, -1);
  WriteText(screen, "y");
  EXPECT_NO_THROW(DrawScreen(terminal, screen));
  EXPECT_NO_THROW(CloseTerminal(terminal, screen));
  close(fds[1]);
}

TEST(TerminalTest, CloseLeavesNormalAttributesAndTheCursorAtTheModel) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Terminal terminal = TerminalOnFd(fds[1], true);
  Screen screen;
  HighVideo(screen);
  WriteText(screen, "bold");
  DrawScreen(terminal, screen);
  GotoXY(screen, 7, 12);  // not drawn: the close puts the cursor there
  CloseTerminal(terminal, screen);
  EXPECT_EQ(terminal.fd, -1);
  CloseTerminal(terminal, screen);  // a second close does nothing
  close(fds[1]);
  const std::string out = ReadAllFrom(fds[0]);
  close(fds[0]);

  Emulator term(25, 80);
  term.Feed(out);
  EXPECT_EQ(term.CursorColumn(), 7);
  EXPECT_EQ(term.CursorRow(), 12);
  EXPECT_TRUE(term.cursor_visible);
  term.Feed("n");  // what comes after the program is not bold
  EXPECT_FALSE(term.BoldAt(7, 12));
  EXPECT_TRUE(term.BoldAt(1, 1));
}

TEST(TerminalTest, AHandedOverTerminalKeepsTheOtherOutputUntilTheModelChanges) {
  Emulator term(25, 80);
  Terminal terminal = TerminalOnFd(-1, true);
  Screen screen;
  WriteLine(screen, "model row 1");
  HighVideo(screen);
  WriteText(screen, "bold");
  GotoXY(screen, 1, 7);
  Draw(terminal, screen, term);
  term.Feed("\x1b[?25l");  // as a large drawing may leave it

  // Handed over: normal attributes, cursor shown, in its place.
  term.Feed(HandOverTerminal(terminal));
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.CursorColumn(), 1);
  EXPECT_EQ(term.CursorRow(), 7);
  term.Feed("other output\r\n");
  EXPECT_FALSE(term.BoldAt(1, 7));

  // Nothing changed in the model: nothing is drawn, the cursor not moved,
  // also after a resize.
  EXPECT_EQ(RenderUpdate(terminal, screen), "");
  TerminalResized(terminal);
  EXPECT_EQ(RenderUpdate(terminal, screen), "");
  EXPECT_EQ(term.CharAt(1, 7), U'o');

  // A change repaints every cell, the other output included.
  LowVideo(screen);
  GotoXY(screen, 1, 10);
  WriteText(screen, "x");
  Draw(terminal, screen, term);
  EXPECT_EQ(Mismatch(term, screen), "");
  EXPECT_EQ(term.CharAt(1, 7), U' ');
}

TEST(TerminalTest, CloseOfAHandedOverTerminalLeavesTheCursorWhereTheOtherProgramLeftIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Terminal terminal = TerminalOnFd(fds[1], true);
  Screen screen;
  WriteText(screen, "model");
  GotoXY(screen, 1, 7);
  DrawScreen(terminal, screen);
  const std::string hand_over = HandOverTerminal(terminal);
  ASSERT_EQ(write(fds[1], hand_over.data(), hand_over.size()),
            static_cast<ssize_t>(hand_over.size()));
  ASSERT_EQ(write(fds[1], "a\r\nb", 4), 4);
  CloseTerminal(terminal, screen);
  close(fds[1]);
  const std::string out = ReadAllFrom(fds[0]);
  close(fds[0]);
  Emulator term(25, 80);
  term.Feed(out);
  EXPECT_EQ(term.CursorColumn(), 2);
  EXPECT_EQ(term.CursorRow(), 8);
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.CharAt(1, 1), U'm');
}

TEST(TerminalTest, UnknownCursorIsAddressedBeforeTheNextGlyph) {
  // After a glyph in column 80 the terminal's cursor is not known (pending
  // wrap or column 81): the next glyph must be addressed, on an 80-column
  // terminal as on a wider one.
  for (int columns : {80, 81}) {
    Emulator term(25, columns);
    Terminal terminal = TerminalOnFd(-1, true);
    Screen screen;
    Draw(terminal, screen, term);
    for (int row = 1; row <= kScreenRows; ++row) {
      screen.rows[row - 1][kScreenColumns - 1].ch = 'E';
      screen.rows[row - 1][0].ch = 'S';
    }
    screen.changed = true;
    Draw(terminal, screen, term);
    EXPECT_EQ(Mismatch(term, screen), "") << columns;
    EXPECT_TRUE(term.scrollback.empty()) << columns;
  }
}

// Each type is drawn in the strings of its own entry, padding dealt with by
// tputs: cursor placement, clearing, bold and normal where the type has
// them, the cursor hidden around a larger update only where the type can
// hide and show it; so at the close and at the end by a signal.
TEST(TerminalTest, EachTypeIsDrawnInTheStringsOfItsEntry) {
  struct {
    const char* term;
    std::string first;                       // the first drawing: "hi" at (3, 2)
    std::string bold;                        // "B" in high intensity at (10, 25)
    std::string hide, at_1_5, normal, show;  // around 70 plain glyphs at (1, 5)
    std::string close;                       // the cursor at (11, 25)
    std::string restore;
    bool asks_cursor_place;  // with ESC [ 6 n (u7), whose answer the keyboard reads
  } const kTypes[] = {
      {"", "\x1b[r\x1b[0m\x1b[H\x1b[2J\x1b[2;3Hhi", "\x1b[25;10H\x1b[1mB", "\x1b[?25l", "\x1b[5;1H",
       "\x1b[0m", "\x1b[?25h", "\x1b[0m\x1b[25;11H\x1b[?25h", "\x1b[r\x1b[0m\x1b[?25h\r\n", true},
      {"xterm", "\x1b[1;25r\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[2;3Hhi", "\x1b[25;10H\x1b[1mB",
       "\x1b[?25l", "\x1b[5;1H", "\x1b(B\x1b[m", "\x1b[?12l\x1b[?25h",
       "\x1b(B\x1b[m\x1b[25;11H\x1b[?12l\x1b[?25h", "\x1b[1;25r\x1b(B\x1b[m\x1b[?12l\x1b[?25h\r\n",
       true},
      // No civis in the entry; its $<2> and $<5> are padding, not text.
      {"vt100", "\x1b[1;25r\x1b[m\x0f\x1b[H\x1b[J\x1b[2;3Hhi", "\x1b[25;10H\x1b[1mB", "",
       "\x1b[5;1H", "\x1b[m\x0f", "", "\x1b[m\x0f\x1b[25;11H", "\x1b[1;25r\x1b[m\x0f\r\n", true},
      // ESC Y with the row and the column as characters from 32 on; no
      // attributes, no scrolling region, no cursor hiding.
      {"vt52", "\x1bH\x1bJ\x1bY!\"hi", "\x1bY8)B", "", "\x1bY$ ", "", "", "\x1bY8*", "\r\n", false},
  };
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.term);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Terminal terminal = TerminalOfType(t.term, kScreenRows, fds[1]);
    Screen screen;
    GotoXY(screen, 3, 2);
    WriteText(screen, "hi");
    EXPECT_EQ(RenderUpdate(terminal, screen), t.first);
    HighVideo(screen);
    GotoXY(screen, 10, 25);
    WriteText(screen, "B");
    EXPECT_EQ(RenderUpdate(terminal, screen), t.bold);
    LowVideo(screen);
    GotoXY(screen, 1, 5);
    WriteText(screen, std::string(70, 'x'));
    EXPECT_EQ(RenderUpdate(terminal, screen),
              t.hide + t.at_1_5 + t.normal + std::string(70, 'x') + t.show);
    EXPECT_EQ(TerminalRestoreString(terminal), t.restore);
    EXPECT_EQ(terminal.strings.asks_cursor_place, t.asks_cursor_place);
    GotoXY(screen, 11, 25);
    CloseTerminal(terminal, screen);
    close(fds[1]);
    EXPECT_EQ(ReadAllFrom(fds[0]), t.close);
    close(fds[0]);
  }
}

// A type that cannot scroll the model's rows alone (no csr) scrolls them
// with its line feed on a terminal of 25 rows; on a taller one the rows
// are drawn anew where they stand, which leaves the rows below as they are.
TEST(TerminalTest, ATypeWithoutAScrollingRegionScrollsOnlyATerminalOfTheScreensRows) {
  for (const int rows : {kScreenRows, 30}) {
    SCOPED_TRACE(rows);
    Terminal terminal = TerminalOfType("vt52", rows);
    Screen screen;
    for (int i = 1; i <= kScreenRows; ++i) WriteLine(screen, "row " + std::to_string(i));
    ASSERT_EQ(screen.scrolled_off.size(), 1u);
    RenderUpdate(terminal, screen);
    WriteLine(screen, "one more");
    const std::string out = RenderUpdate(terminal, screen);
    EXPECT_EQ(out.find('\n') != std::string::npos, rows == kScreenRows)
        << testing::PrintToString(out);
    for (int row = 1; row <= kScreenRows; ++row) {
      EXPECT_EQ(Glyphs(terminal.shown[row - 1]), Glyphs(screen.rows[row - 1])) << row;
    }
  }
}

// While the terminal is smaller than 80 x 25 the drawing is a notice of the
// size it needs and the size it is, once for each size, and none of the
// model; once it is large enough the whole model comes, the notice gone.
TEST(TerminalTest, ATerminalTooSmallShowsItsSizeInPlaceOfTheScreenUntilItFits) {
  PtyPair pty;
  const auto resize = [&](unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  };
  resize(60, 20);
  Terminal terminal = TerminalOnFd(pty.slave, true);
  TerminalResized(terminal);
  ASSERT_TRUE(IsTooSmall(terminal));
  Screen screen;
  HighVideo(screen);
  WriteText(screen, "the model");
  Emulator small(20, 60);
  small.Feed(RenderUpdate(terminal, screen));
  EXPECT_EQ(EmulatorRow(small, 1), "The screen needs a terminal of 80 x 25 or more;");
  EXPECT_EQ(EmulatorRow(small, 2), "this one is 60 x 20.");
  EXPECT_FALSE(small.BoldAt(1, 1));
  for (int row = 3; row <= 20; ++row) EXPECT_EQ(EmulatorRow(small, row), "") << row;
  EXPECT_EQ(small.CursorRow(), 3);
  WriteText(screen, " goes on");
  EXPECT_EQ(RenderUpdate(terminal, screen), "");
  EXPECT_FALSE(screen.changed);

  resize(80, 24);
  TerminalResized(terminal);
  Emulator large(25, 80);
  large.Feed(RenderUpdate(terminal, screen));
  EXPECT_EQ(EmulatorRow(large, 2), "this one is 80 x 24.");

  resize(80, 25);
  TerminalResized(terminal);
  EXPECT_FALSE(IsTooSmall(terminal));
  large.Feed(RenderUpdate(terminal, screen));
  EXPECT_EQ(Mismatch(large, screen), "");
}

// The whole terminal's scrolling region, which a type's csr names by its
// rows, follows a resize: the drawing and what a signal leaves set it
// whole again, not to the rows the terminal had at the start.
TEST(TerminalTest, TheWholeScrollingRegionIsTheTerminalsRowsAfterAResize) {
  PtyPair pty;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 30;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  Terminal terminal = TerminalOfType("xterm", 0, pty.slave);
  TerminalResized(terminal);
  EXPECT_TRUE(TerminalRestoreString(terminal).starts_with("\x1b[1;30r\x1b"));
  size.ws_row = 40;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  TerminalResized(terminal);
  EXPECT_TRUE(TerminalRestoreString(terminal).starts_with("\x1b[1;40r\x1b"));
  Screen screen;
  EXPECT_TRUE(RenderUpdate(terminal, screen).starts_with("\x1b[1;40r\x1b"));
}

TEST(TerminalTest, TooSmallIsJudgedFromTheTerminalSize) {
  PtyPair pty;
  const int master = pty.master;
  const int slave = pty.slave;
  struct {
    unsigned short columns, rows;
    bool too_small;
  } const kCases[] = {
      {80, 25, false}, {200, 60, false}, {79, 25, true},
      {80, 24, true},  {40, 100, true},  {0, 0, false},
  };
  for (const auto& c : kCases) {
    winsize size{};
    size.ws_col = c.columns;
    size.ws_row = c.rows;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(TerminalTooSmall(slave), c.too_small) << c.columns << "x" << c.rows;
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(TerminalTooSmall(fds[1]));  // a pipe has no size
  close(fds[0]);
  close(fds[1]);
}

// The terminal's type is looked up in terminfo: one that cannot place the
// cursor, or one terminfo does not know, is refused with the reason; no
// TERM at all is taken as ECMA-48.
TEST(TerminalTest, ATerminalTypeMustBeKnownAndPlaceTheCursor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Names longer than any entry's, below and above what ncurses looks up.
  const std::string long_type(300, 'x');
  const std::string very_long_type(2000, 'y');
  struct {
    const char* term;
    std::string problem;  // "" or a part of the reason
  } const kCases[] = {
      {nullptr, ""},
      {"", ""},
      {"xterm", ""},
      {"linux", ""},
      {"dumb", "TERM=dumb: the terminal cannot place the cursor (its terminfo entry has no cup)"},
      {"no-such-terminal-7", "TERM=no-such-terminal-7: the terminal type is not known to terminfo"},
      {long_type.c_str(), "TERM=" + long_type + ": the terminal type is not known to terminfo"},
      {very_long_type.c_str(),
       "TERM=" + very_long_type + ": the terminal type is not known to terminfo"},
  };
  for (const auto& c : kCases) {
    const std::string problem = TerminalTypeProblem(c.term, fds[1]);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << (c.term ? c.term : "(null)");
    } else {
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    }
  }
  close(fds[0]);
  close(fds[1]);
}

// The entry is read from the terminfo database the environment names
// (TERMINFO): two entries compiled here, alike but for cup.
TEST(TerminalTest, TheTerminfoEntryItselfDecides) {
  ScopedTempDir dir;
  WriteFileBytes("entries.src",
                 "sysopkit-nocup|a test terminal that cannot address the cursor,\n"
                 "\tam, cols#80, lines#25, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n,\n"
                 "sysopkit-cup|a test terminal that can,\n"
                 "\tcup=\\E[%i%p1%d;%p2%dH, use=sysopkit-nocup,\n");
  ASSERT_EQ(std::system(("tic -x -o " + dir.path + "/db entries.src").c_str()), 0)
      << "tic (ncurses-bin) compiles the entries";
  const ScopedEnv terminfo("TERMINFO", (dir.path + "/db").c_str());
  EXPECT_EQ(TerminalTypeProblem("sysopkit-cup", STDERR_FILENO), "");
  EXPECT_EQ(TerminalTypeProblem("sysopkit-nocup", STDERR_FILENO),
            "TERM=sysopkit-nocup: the terminal cannot place the cursor (its terminfo entry has "
            "no cup)");
}

// A type that can do no more than place the cursor: the first drawing sends
// every cell, blanks too, over what the terminal showed; high intensity is
// not shown, and rows that scroll are drawn anew in place.
TEST(TerminalTest, ATypeThatCanOnlyPlaceTheCursorGetsEveryCell) {
  ScopedTempDir dir;
  WriteFileBytes("entries.src",
                 "sysopkit-bare|a test terminal that can only place the cursor,\n"
                 "\tcols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH, cr=\\r,\n");
  ASSERT_EQ(std::system(("tic -x -o " + dir.path + "/db entries.src").c_str()), 0)
      << "tic (ncurses-bin) compiles the entries";
  const ScopedEnv terminfo("TERMINFO", (dir.path + "/db").c_str());
  Emulator term(25, 80);
  for (int row = 1; row <= 25; ++row)
    term.Feed("\x1b[" + std::to_string(row) + ";1H" + std::string(80, 'j'));
  Terminal terminal = TerminalOfType("sysopkit-bare", kScreenRows);
  const auto shows_the_model = [&](const Screen& screen) {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        if (term.CharAt(column, row) != Cp437CodePoint(CellAt(screen, column, row).ch) ||
            term.BoldAt(column, row)) {
          return "cell (" + std::to_string(column) + "," + std::to_string(row) + ")";
        }
      }
    }
    return std::string();
  };
  Screen screen;
  WriteText(screen, "plain ");
  HighVideo(screen);
  WriteText(screen, "bright");
  const std::string first = Draw(terminal, screen, term);
  EXPECT_EQ(shows_the_model(screen), "");
  EXPECT_EQ(OutsideSequences(first).size(), static_cast<std::size_t>(kScreenColumns * kScreenRows));
  for (int i = 0; i < 30; ++i) WriteLine(screen, "line " + std::to_string(i));
  const std::string scrolled = Draw(terminal, screen, term);
  EXPECT_EQ(shows_the_model(screen), "");
  EXPECT_EQ(scrolled.find('\n'), std::string::npos);
  EXPECT_TRUE(term.scrollback.empty());
}

// What is no terminal gets the screen as plain lines: the rows that scroll
// off as they go, the last screen's rows at the close, the glyphs as the
// locale takes them, no control sequence at all.
TEST(TerminalTest, APlainTerminalGetsTheRowsAsLinesAndNoControlSequence) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Terminal terminal = TerminalOnFd(fds[1], utf8, true);
    Screen screen;
    HighVideo(screen);
    WriteLine(screen, "title\x1b[2J\xdb   ");
    LowVideo(screen);
    for (int n = 2; n <= 30; ++n) WriteLine(screen, "line " + std::to_string(n));
    DrawScreen(terminal, screen);  // rows 1 to 6 have left the model
    EXPECT_TRUE(screen.scrolled_off.empty());
    GotoXY(screen, 70, 10);
    WriteText(screen, "x");
    DrawScreen(terminal, screen);  // nothing scrolled: nothing written
    HandOverTerminal(terminal);    // a plain close gives the lines all the same
    CloseTerminal(terminal, screen);
    EXPECT_EQ(terminal.fd, -1);
    close(fds[1]);
    const std::string out = ReadAllFrom(fds[0]);
    close(fds[0]);

    std::string want = utf8 ? "title\u2190[2J\u2588\n" : "title?[2J?\n";
    for (int n = 2; n <= 30; ++n) {
      want += "line " + std::to_string(n);
      if (n == 16) want += std::string(70 - 1 - 7, ' ') + "x";  // row 10 of the last screen
      want += "\n";
    }
    EXPECT_EQ(out, want);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
  }
}

TEST(TerminalTest, APlainTerminalWithABlankScreenGetsNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Terminal terminal = TerminalOnFd(fds[1], true, true);
  Screen screen;
  WriteText(screen, "gone");
  DrawScreen(terminal, screen);
  ClearScreen(screen);
  CloseTerminal(terminal, screen);
  close(fds[1]);
  EXPECT_EQ(ReadAllFrom(fds[0]), "");
  close(fds[0]);
}

// The /dev/tty OpenTerminal opens is the terminal's own: it is closed when
// the Terminal goes, also when no CloseTerminal came (a raise between the
// two); a descriptor the terminal was given stays open.
TEST(TerminalDescriptor, TheOpenedTerminalClosesWithItAndAGivenOneStays) {
  PtyPair pty;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session of its own, the pty its controlling terminal (/dev/tty).
    if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(2);
    setenv("TERM", "xterm", 1);
    int tty = -1;
    {
      Terminal terminal = OpenTerminal();
      tty = terminal.fd;
      if (tty < 0 || tty == STDOUT_FILENO || fcntl(tty, F_GETFD) < 0) _exit(3);
    }
    _exit(fcntl(tty, F_GETFD) < 0 && errno == EBADF ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: /dev/tty left open; 2, 3: no terminal to open";

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    Terminal given = TerminalOnFd(fds[1], true);
    Screen screen;
    CloseTerminal(given, screen);
    EXPECT_EQ(given.fd, -1);
  }
  EXPECT_GE(fcntl(fds[1], F_GETFD), 0);
  close(fds[1]);
  close(fds[0]);
}

}  // namespace
}  // namespace sysopkit
