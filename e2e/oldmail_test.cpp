// oldmail run as built: its pages, menu and actions on mail files, the total
// and the archive offer, the archiver run on the terminal, and with the real
// Debian arc behind dosarc.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

// The program under test; unless a test feeds it keys through a pipe, it runs on a terminal whose
// screen the tests read.
const std::string kOldmail = ProgramPath("oldmail");
// Stands at \BBS\PKARC.COM in the tests that use the real arc.
const std::string kDosarc = ProgramPath("dosarc");

// The text is 27 columns wide, with D in column 1, R in column 10 and Q in column 24. The
// highlight checks below use these columns, so a change here must be carried over to them.
constexpr std::string_view kMenu = "Delete   Rename\\Move   Quit";
// 62 columns wide, which leaves the cursor in column 63 of row 24 once the menu is drawn.
constexpr std::string_view kMenuSecond =
    "Any other key will leave file in Oldmail directory, unchanged.";
// The offer's three lines stand on rows 4, 5 and 6. Tests wait for the last of them before they
// type an answer.
constexpr std::string_view kOfferA =
    "Press A to archive files in \\BBS\\OLDMAIL.ARC without deleting....";
constexpr std::string_view kOfferD =
    "Press D to archive files in \\BBS\\OLDMAIL.ARC and delete from OLDMAIL directory.";
constexpr std::string_view kOfferAny = "Any other key will exit to DOS.";
constexpr std::string_view kRenamePrompt2 = "Include full PATH to move file to another directory.";

// Line n of a test mail file: its number, then text, width characters.
std::string MailLine(int n, std::size_t width = 30) {
  std::string line = "Mail line " + std::to_string(n) + " ";
  while (line.size() < width) line += static_cast<char>('a' + line.size() % 26);
  // Matters when the prefix alone is longer than width: the line is then cut, so the result has
  // exactly width characters.
  line.resize(width);
  return line;
}

// The last line ends in CR LF too, so a file's size is its characters plus two for each line:
// {"b"} makes 3 bytes, the number expected in its header.
std::string MailText(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::vector<std::string> MailLines(int count, std::size_t width = 30) {
  // Line numbers start at 1 and the vector at 0, so line n is lines[n - 1] in the tests.
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(MailLine(n, width));
  return lines;
}

// Waits until the cursor stands at (column, row): it is placed at the end of
// a drawing, which may come in more than one piece.
testing::AssertionResult WaitForCursor(TerminalRun& run, int column, int row) {
  // Columns and rows count from 1. The lambda may hold references because WaitUntil is done with
  // it before this function returns.
  return WaitUntil(
      run, [&] { return CursorPlace(run) == std::make_pair(column, row); },
      "the cursor at (" + std::to_string(column) + ", " + std::to_string(row) + ")");
}

// Whether the menu stands on rows 23 and 24 with its letters highlighted.
testing::AssertionResult WaitForMenu(TerminalRun& run) {
  // This compares the text alone; the highlighting is checked where a test cares for it. The menu
  // of the file before would also match, so after a key most tests first wait for the next file's
  // header and then call this.
  testing::AssertionResult second = WaitForTextAt(run, 1, 24, kMenuSecond);
  if (!second) return second;
  return WaitForTextAt(run, 1, 23, kMenu);
}

// A DOS root whose old-mail directory is the current directory of the run.
struct OldmailRun : testing::Test {
  // The members are built before this body runs, so the temporary directory exists when the tree
  // is made in it. The path kept in mail is absolute, since the program runs in another directory
  // than the test.
  OldmailRun() {
    mkdir("bbs", 0755);
    mkdir("bbs/oldmail", 0755);
    mail = dir.path + "/bbs/oldmail";
  }
  std::string In(const std::string& name) const { return mail + "/" + name; }
  // Without arguments oldmail looks for *.MAI in its current directory, in either case of letters.
  // SYSOPKIT_ROOT makes typed DOS paths such as \BBS\KEPT land under dir.path.
  TerminalRun Start(std::vector<std::string> args = {}) {
    return StartOnTerminal(
        kOldmail, {.args = std::move(args), .cwd = mail, .env = {{"SYSOPKIT_ROOT", dir.path}}});
  }
  // The archiver at \BBS\PKARC.COM: a script that tells its terminal modes
  // and arguments.
  void PutArchiverStandIn() const {
    // The file args.out doubles as the proof that the archiver ran. The stty output is split into
    // words and grep -x takes whole words, so that flags such as echoe are not mistaken for echo.
    WriteFileBytes(dir.path + "/bbs/PKARC.COM",
                   "#!/bin/sh\n"
                   "echo \"archiver started with $1\"\n"
                   "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | "
                   "tr '\\n' ' '\n"
                   "echo\n"
                   "printf '%s\\n' \"$@\" > \"$SYSOPKIT_ROOT/args.out\"\n",
                   0755);
  }
  ScopedTempDir dir;
  std::string mail;
};

TEST_F(OldmailRun, EveryLineStandsOnItsRow) {
  struct Case {
    int lines;
    // (line, row) of every line shown on the first page; 0 for the empty line of an empty file.
    std::vector<std::pair<int, int>> first_page;
    // An empty list means that the menu comes on the first page and no key is needed to reach it.
    std::vector<std::pair<int, int>> second_page;  // after "<more>"
  };
  // Consecutive lines on consecutive rows: run_of(1, 2, 19) gives (1, 2) up to (19, 20).
  auto run_of = [](int first, int row, int count) {
    std::vector<std::pair<int, int>> placed;
    for (int i = 0; i < count; ++i) placed.push_back({first + i, row + i});
    return placed;
  };
  // Takes the first list by value, so that the second can be added to a copy and the copy
  // returned.
  auto join = [](std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {0, {}, {}},
      {20, join(run_of(1, 2, 19), {{20, 22}}), {}},
      {21, join(run_of(1, 2, 20), {{21, 23}}), {}},
      {22, run_of(1, 2, 21), {}},  // line 22 on row 24, below the menu's second line
      {23, run_of(1, 2, 21), {{22, 1}, {23, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    // The last line is long, so that what the menu leaves of it shows.
    std::vector<std::string> lines = MailLines(c.lines);
    // 75 columns are more than either menu line covers: 48 are left beside the first and 13 beside
    // the second.
    if (!lines.empty()) lines.back() = MailLine(c.lines, 75);
    const std::string text = MailText(lines);
    WriteFileBytes(In("TEST.MAI"), text);
    TerminalRun run = Start();
    // The size in the header is that of the file, line ends included, so it is taken from the text
    // written and not from the lines.
    const std::string header = "TEST.MAI (" + std::to_string(text.size()) + " bytes)";
    ASSERT_TRUE(WaitForTextAt(run, 1, 1, header));
    EXPECT_TRUE(AllBold(run, 1, 1, static_cast<int>(header.size())));
    EXPECT_EQ(RowText(run, 1), header);

    if (!c.second_page.empty()) {
      ASSERT_TRUE(WaitForTextAt(run, 36, 24, "<more>"));
      // RowText keeps leading blanks, so this also shows that nothing else stands to the left of
      // the prompt in column 36.
      EXPECT_EQ(RowText(run, 24), std::string(35, ' ') + "<more>");
      EXPECT_TRUE(AllBold(run, 36, 24, 6));
      for (const auto& [line, row] : c.first_page) {
        EXPECT_EQ(RowText(run, row), lines[line - 1]) << "row " << row;
        EXPECT_TRUE(NoneBold(run, 1, row, 30));
      }
      // The row between the page and "<more>" stays empty.
      EXPECT_EQ(RowText(run, 23), "");
      TypeKeys(run, " ");
      ASSERT_TRUE(WaitForMenu(run));
      for (const auto& [line, row] : c.second_page) {
        EXPECT_EQ(RowText(run, row), lines[line - 1]) << "row " << row;
      }
      EXPECT_EQ(RowText(run, 2), "") << ScreenDump(run);
      // The first page filled these rows, so blanks here mean that the screen was cleared for the
      // second.
      for (int row = 4; row <= 22; ++row) EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
    } else {
      ASSERT_TRUE(WaitForMenu(run));
      // The rows accounted for: the header and the two menu rows, then each row that a line takes.
      // The others between 2 and 22 must be blank, row 21 among them when the file has 20 lines.
      std::vector<int> used = {1, 23, 24};
      for (const auto& [line, row] : c.first_page) {
        used.push_back(row);
        if (row == 23) {
          // The menu's first row covers the line's first 27 columns.
          EXPECT_EQ(RowText(run, row), std::string(kMenu) + lines[line - 1].substr(kMenu.size()));
        } else {
          EXPECT_EQ(RowText(run, row), lines[line - 1]) << "row " << row;
        }
      }
      if (c.lines == 22) {
        EXPECT_EQ(RowText(run, 24), std::string(kMenuSecond) + lines[21].substr(kMenuSecond.size()))
            << ScreenDump(run);
      }
      for (int row = 2; row <= 22; ++row) {
        if (std::find(used.begin(), used.end(), row) == used.end()) {
          EXPECT_EQ(RowText(run, row), "") << "row " << row << "\n" << ScreenDump(run);
        }
      }
    }
    // The menu's letters in high intensity, the rest low.
    EXPECT_TRUE(AllBold(run, 1, 23, 1));
    EXPECT_TRUE(NoneBold(run, 2, 23, 8));
    EXPECT_TRUE(AllBold(run, 10, 23, 1));
    EXPECT_TRUE(NoneBold(run, 11, 23, 13));
    EXPECT_TRUE(AllBold(run, 24, 23, 1));
    EXPECT_TRUE(NoneBold(run, 25, 23, 3));
    EXPECT_TRUE(NoneBold(run, 1, 24, static_cast<int>(kMenuSecond.size())));
    // The cursor rests right after the second menu line, even where text of the last line goes on
    // from there.
    EXPECT_TRUE(WaitForCursor(run, static_cast<int>(kMenuSecond.size()) + 1, 24));
    TypeKeys(run, "q");
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_TRUE(FileExists(In("TEST.MAI")));
  }
}

TEST_F(OldmailRun, AnEmptyFileShowsAnEmptyLineOnRow3) {
  WriteFileBytes(In("EMPTY.MAI"), "");
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  // An empty file still gets its header and its menu; nothing visible stands between them.
  EXPECT_EQ(RowText(run, 1), "EMPTY.MAI (0 bytes)");
  for (int row = 2; row <= 22; ++row) EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
  TypeKeys(run, "Q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

TEST_F(OldmailRun, LaterPagesHoldTwentyTwoLines) {
  const std::vector<std::string> lines = MailLines(67);
  WriteFileBytes(In("LONG.MAI"), MailText(lines));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForTextAt(run, 36, 24, "<more>"));
  EXPECT_EQ(RowText(run, 22), lines[20]);
  for (int page = 0; page < 2; ++page) {
    TypeKeys(run, "x");
    ASSERT_TRUE(WaitUntil(
        run, [&] { return RowText(run, 1) == lines[21 + 22 * page]; }, "next page"));
    ASSERT_TRUE(WaitForTextAt(run, 36, 24, "<more>"));
    for (int row = 1; row <= 22; ++row) {
      EXPECT_EQ(RowText(run, row), lines[static_cast<std::size_t>(20 + 22 * page + row)])
          << ScreenDump(run);
    }
    EXPECT_EQ(RowText(run, 23), "");
  }
  TypeKeys(run, "\r");
  ASSERT_TRUE(WaitForMenu(run));
  EXPECT_EQ(RowText(run, 1), lines[65]);
  EXPECT_EQ(RowText(run, 2), "");
  EXPECT_EQ(RowText(run, 3), lines[66]);
  TypeKeys(run, "q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

TEST_F(OldmailRun, LongLinesWrapAndAreCutAt255) {
  const std::string wrapped = std::string(100, 'w');
  // The X characters are those past the 255th. They occur nowhere else on the screen, so a single
  // X found below would show that the cut failed.
  const std::string over = std::string(255, 'c') + std::string(45, 'X');
  WriteFileBytes(In("WIDE.MAI"),
                 MailText({wrapped, "second", "third", over, "fifth", "sixth", "last"}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  // Each line of the file moves the output down one row, however many rows its text took. The 20
  // characters wrapped to row 3 are therefore partly overwritten by "second", which leaves 14 of
  // them.
  EXPECT_EQ(RowText(run, 2), std::string(80, 'w'));
  // The next line is written over the wrapped part.
  EXPECT_EQ(RowText(run, 3), "second" + std::string(14, 'w'));
  EXPECT_EQ(RowText(run, 4), "third");
  // 255 of the 300 characters: rows 5 to 7 and 15 on row 8, overwritten in part.
  EXPECT_EQ(RowText(run, 5), std::string(80, 'c'));
  EXPECT_EQ(RowText(run, 6), "fifth" + std::string(75, 'c'));
  EXPECT_EQ(RowText(run, 7), "sixth" + std::string(75, 'c'));
  EXPECT_EQ(RowText(run, 8), std::string(15, 'c'));
  // "sixth" is on row 7 and the empty row before the last line is row 8, where the end of the long
  // line still shows.
  EXPECT_EQ(RowText(run, 9), "last");
  EXPECT_FALSE(ScreenHolds(run, "X")) << ScreenDump(run);
  TypeKeys(run, "q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

TEST_F(OldmailRun, MailBytesShowAsTheirGlyphs) {
  // The literal is in two pieces because a d right after \x0a would be read as a further hex
  // digit. The escape sequence in it would clear a terminal's screen if it got there unchanged.
  WriteFileBytes(In("AIR.MAI"), std::string("a\x1b[2Jb\x07\x08\tc\x0c\x0a"
                                            "d\x9b\xff\xb0") +
                                    "\r\nnext\x1a never shown\r\n");
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  // Control bytes and bytes above 127 show as their code page 437 glyphs, one column each. The
  // comparison covers the first 14 columns, up to the cent sign of 0x9b.
  EXPECT_EQ(TextAt(run, 1, 2, 14), "a\u2190[2Jb\u2022\u25D8\u25CBc\u2640\u25D9d\u00A2")
      << ScreenDump(run);
  // A lone LF is a glyph and ends no line, so "next" is the second and last line, on row 4. The
  // Ctrl-Z after it ends the text.
  EXPECT_EQ(RowText(run, 4), "next");
  TypeKeys(run, "q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

TEST_F(OldmailRun, KeysInEitherCaseDeleteRenameKeepAndQuit) {
  struct Case {
    const char* name;
    std::string keys;  // for A.MAI, B.MAI, C.MAI, D.MAI, then the offer
  };
  // Read from the left, the keys delete A.MAI, rename B.MAI to new.mai, keep C.MAI and delete
  // D.MAI; the last key declines the offer. There is no key for new.mai, because a renamed file is
  // not shown again although its new name matches.
  const Case cases[] = {
      {"lower case", "drnew.mai\rxd\r"},
      {"upper case", "DRnew.mai\rXD\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"A.MAI", "B.MAI", "C.MAI", "D.MAI"}) {
      WriteFileBytes(In(name), MailText({std::string("mail of ") + name}));
    }
    WriteFileBytes(In("OTHER.TXT"), "not mail\r\n");
    TerminalRun run = Start();
    // All keys are sent at once, so the prompts must take them from what was typed ahead, without
    // losing any.
    TypeKeys(run, c.keys);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_FALSE(FileExists(In("A.MAI")));
    EXPECT_FALSE(FileExists(In("B.MAI")));
    EXPECT_EQ(ReadFileBytes(In("new.mai")), MailText({"mail of B.MAI"}));
    EXPECT_EQ(ReadFileBytes(In("C.MAI")), MailText({"mail of C.MAI"}));
    EXPECT_FALSE(FileExists(In("D.MAI")));
    EXPECT_TRUE(FileExists(In("OTHER.TXT")));
    // The total counts every file found: 4 files of 15 bytes.
    EXPECT_EQ(RowText(run, 2), "Total size of this directory was 60 bytes") << ScreenDump(run);
    // One kept file, C.MAI, is enough for the offer to appear.
    EXPECT_EQ(RowText(run, 4), kOfferA);
    // What the round left behind would match *.MAI in the next one and shift its keys and its
    // total.
    unlink(In("new.mai").c_str());
    unlink(In("C.MAI").c_str());
  }
}

TEST_F(OldmailRun, TheSecondCodeOfAKeyIsNeverTakenByTheNextPrompt) {
  // PgDn gives 0 and 81 ("Q"), Ins 0 and 82 ("R"), Del 0 and 83: as keys of
  // their own they would quit or rename.
  WriteFileBytes(In("A.MAI"), MailText(MailLines(23)));
  WriteFileBytes(In("B.MAI"), MailText({"b"}));
  WriteFileBytes(In("C.MAI"), MailText({"c"}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForTextAt(run, 36, 24, "<more>"));
  TypeKeys(run, "\x1b[6~");  // PgDn at "<more>"
  ASSERT_TRUE(WaitForMenu(run));
  EXPECT_EQ(RowText(run, 1), MailLine(22)) << ScreenDump(run);
  TypeKeys(run, "\x1b[6~");  // PgDn at the menu: the file is kept
  // The header of B.MAI shows that the key counted as any other key. A leftover Q would have ended
  // the run at this menu.
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "B.MAI (3 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "\x1b[2~");  // Ins
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "C.MAI (3 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "\x1b[3~");  // Del
  ASSERT_TRUE(WaitForTextAt(run, 1, 4, kOfferA));
  TypeKeys(run, "\x1b[6~");  // at the offer: runs nothing
  ASSERT_TRUE(WaitForExitCode(run, 0));
  // None of the four keys deleted, renamed or moved a file.
  for (const char* name : {"A.MAI", "B.MAI", "C.MAI"}) EXPECT_TRUE(FileExists(In(name))) << name;
}

TEST_F(OldmailRun, RenameScreenAndAMoveToAnotherDirectory) {
  mkdir((dir.path + "/bbs/kept").c_str(), 0755);
  WriteFileBytes(In("A.MAI"), MailText({"first"}));
  WriteFileBytes(In("B.MAI"), MailText({"second"}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "r");
  ASSERT_TRUE(WaitForTextAt(run, 1, 2, kRenamePrompt2));
  // The question has the file name in columns 31 to 35, and the name alone is in high intensity.
  EXPECT_EQ(RowText(run, 1), "What would you like to change A.MAI to?");
  EXPECT_TRUE(NoneBold(run, 1, 1, 30));
  EXPECT_TRUE(AllBold(run, 31, 1, 5));
  EXPECT_TRUE(NoneBold(run, 36, 1, 4));
  EXPECT_TRUE(NoneBold(run, 1, 2, static_cast<int>(kRenamePrompt2.size())));
  EXPECT_TRUE(WaitForCursor(run, 1, 3));
  TypeKeys(run, "\\BBS\\KEPT\\MOVED.MAI");
  // The typed path is awaited on the screen before Enter, since the next screen replaces it.
  ASSERT_TRUE(WaitForTextAt(run, 1, 3, "\\BBS\\KEPT\\MOVED.MAI"));
  TypeKeys(run, "\r");
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "B.MAI (8 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  // An empty answer changes nothing: the file is not kept either.
  TypeKeys(run, "r\r");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  // \BBS\KEPT was found from the DOS root, and the rename moved the file there.
  EXPECT_EQ(ReadFileBytes(dir.path + "/bbs/kept/MOVED.MAI"), MailText({"first"}));
  EXPECT_FALSE(FileExists(In("A.MAI")));
  EXPECT_EQ(ReadFileBytes(In("B.MAI")), MailText({"second"}));
  // The total is 7 and 8 bytes, so the file that was moved away still counts.
  EXPECT_EQ(RowText(run, 2), "Total size of this directory was 15 bytes");
  // Neither a rename nor an empty answer to its question counts as keeping a file, so there is
  // nothing to offer for the archive.
  EXPECT_FALSE(ScreenHolds(run, kOfferA)) << ScreenDump(run);
}

TEST_F(OldmailRun, ATakenNameEndsTheRunWithError5AndBothFilesStay) {
  // A name that differs from an existing one in case alone is taken as well: b.mai must not come
  // to stand beside B.MAI or replace it.
  for (const char* typed : {"B.MAI", "b.mai"}) {
    SCOPED_TRACE(typed);
    WriteFileBytes(In("A.MAI"), MailText({"first"}));
    WriteFileBytes(In("B.MAI"), MailText({"second"}));
    TerminalRun run = Start();
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, std::string("r") + typed + "\r");
    ASSERT_TRUE(WaitForText(run, "Runtime error 005 at 0000:0000."));
    ASSERT_TRUE(WaitForExitCode(run, 5));
    EXPECT_EQ(ReadFileBytes(In("A.MAI")), MailText({"first"}));
    EXPECT_EQ(ReadFileBytes(In("B.MAI")), MailText({"second"}));
  }
}

TEST_F(OldmailRun, AFileGoneBeforeTheRenameIsNotFound) {
  WriteFileBytes(In("A.MAI"), MailText({"first"}));
  WriteFileBytes(In("B.MAI"), MailText({"second"}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  // The file goes while its menu is on the screen, so the rename is the first step that can notice
  // it.
  ASSERT_EQ(unlink(In("A.MAI").c_str()), 0);
  TypeKeys(run, "rnew.mai\r");
  ASSERT_TRUE(WaitForTextAt(run, 1, 4, "Can't find A.MAI"));
  // The typed name is still on row 3, and the message goes on the row below it.
  EXPECT_EQ(RowText(run, 3), "new.mai");
  EXPECT_TRUE(NoneBold(run, 1, 4, 16));
  // It stays a moment, then the next file comes.
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "B.MAI (8 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "d");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_FALSE(FileExists(In("new.mai")));
  EXPECT_FALSE(FileExists(In("B.MAI")));
  // Nothing kept: the total alone.
  EXPECT_EQ(RowText(run, 2), "Total size of this directory was 15 bytes");
  EXPECT_FALSE(ScreenHolds(run, kOfferA)) << ScreenDump(run);
}

TEST_F(OldmailRun, QuitEndsAtOnceWithoutTheTotal) {
  WriteFileBytes(In("A.MAI"), MailText({"first"}));
  WriteFileBytes(In("B.MAI"), MailText({"second"}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  // Keeping A.MAI would lead to the offer at the end; the Q at the next file must prevent both the
  // total and the offer.
  TypeKeys(run, "x");
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "B.MAI"));
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "Q");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_FALSE(ScreenHolds(run, "Total size")) << ScreenDump(run);
  // The menu's text is still there, so quitting does not clear the screen.
  EXPECT_TRUE(ScreenHolds(run, kMenuSecond));
  EXPECT_TRUE(FileExists(In("A.MAI")));
  EXPECT_TRUE(FileExists(In("B.MAI")));
}

TEST_F(OldmailRun, TheTotalCountsDeletedFilesAndNoOfferFollowsWhenNoneIsKept) {
  // 1000 and 234 bytes make the total of 1234. The 5 bytes of C.TXT would show in it if the
  // pattern took that file, while b.mai matches in lower case.
  WriteFileBytes(In("A.MAI"), std::string(1000, 'a'));
  WriteFileBytes(In("b.mai"), std::string(234, 'b'));
  WriteFileBytes(In("C.TXT"), std::string(5, 'c'));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "d");
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "b.mai (234 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "D");
  ASSERT_TRUE(WaitForTextAt(run, 1, 2, "Total size of this directory was 1234 bytes"));
  EXPECT_EQ(RowText(run, 1), "");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  for (int row = 3; row <= kScreenRows; ++row) EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
  EXPECT_TRUE(NoneBold(run, 1, 2, 43));
  EXPECT_FALSE(FileExists(In("A.MAI")));
  EXPECT_FALSE(FileExists(In("b.mai")));
  EXPECT_TRUE(FileExists(In("C.TXT")));
}

TEST_F(OldmailRun, TheTotalCountsBeyond4GiB) {
  // Sparse files of 3 GiB whose text a Ctrl-Z ends: nothing but the sizes is big.
  const off_t size = off_t{3} << 30;
  for (const char* name : {"A.MAI", "B.MAI"}) {
    WriteFileBytes(In(name), "big mail\r\n\x1a");
    // truncate makes the file longer without writing data, so the gigabytes take no time and
    // hardly any disk space.
    ASSERT_EQ(truncate(In(name).c_str(), size), 0);
  }
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "A.MAI (3221225472 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  EXPECT_EQ(RowText(run, 3), "big mail");
  TypeKeys(run, "d");
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "B.MAI (3221225472 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "d");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(RowText(run, 2), "Total size of this directory was 6442450944 bytes")
      << ScreenDump(run);
}

TEST_F(OldmailRun, AMatchThatIsNoRegularFileEndsTheRunWithError5AtOnce) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here; a run that
  // tried it would not reach its exit code.
  ASSERT_EQ(mkfifo(In("PIPE.MAI").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(In("DIR.MAI").c_str(), 0755), 0);
  for (const char* pattern : {"PIPE.MAI", "DIR.MAI"}) {
    TerminalRun run = Start({pattern});
    ASSERT_TRUE(WaitForText(run, "Runtime error 005 at 0000:0000."));
    ASSERT_TRUE(WaitForExitCode(run, 5));
  }
  // lstat looks at the entry itself and shows that the FIFO is still there as it was.
  struct stat st {};
  ASSERT_EQ(lstat(In("PIPE.MAI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(OldmailRun, NoMatchGivesATotalOfZero) {
  // No parameter, a pattern without a match and a directory that does not exist all end alike,
  // with exit code 0. The first entry spells out its type because the loop's list type cannot be
  // deduced from bare braces.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"*.none"}, {"\\NOWHERE\\*.MAI"}}) {
    TerminalRun run = Start(args);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_EQ(RowText(run, 2), "Total size of this directory was 0 bytes") << ScreenDump(run);
  }
}

TEST_F(OldmailRun, ThePatternParameterAndADirectoryPart) {
  WriteFileBytes(In("A.MAI"), MailText({"mail"}));
  WriteFileBytes(In("notes.txt"), MailText({"notes"}));
  mkdir((dir.path + "/elsewhere").c_str(), 0755);
  // The program runs in another directory, so the file can be found through the pattern's own
  // directory part alone. The second parameter has no effect.
  TerminalRun run = StartOnTerminal(kOldmail, {.args = {"\\BBS\\OLDMAIL\\*.TXT", "ignored"},
                                               .cwd = dir.path + "/elsewhere",
                                               .env = {{"SYSOPKIT_ROOT", dir.path}}});
  // The header gives the bare name, without the directory of the pattern.
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "notes.txt (7 bytes)"));
  ASSERT_TRUE(WaitForMenu(run));
  EXPECT_EQ(RowText(run, 3), "notes");
  // A bare new name stays in the file's own directory.
  TypeKeys(run, "rnotes.old\r");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(ReadFileBytes(In("notes.old")), MailText({"notes"}));
  EXPECT_TRUE(FileExists(In("A.MAI")));
}

TEST_F(OldmailRun, TheOfferStandsBelowTheTotalAndOtherKeysRunNothing) {
  PutArchiverStandIn();
  // U and m are among the keys because U and M are the letters handed to the archiver. At the
  // offer they are keys like any other.
  for (const char* key : {"\r", "\x1b", "x", "U", "m"}) {
    SCOPED_TRACE(testing::PrintToString(key));
    WriteFileBytes(In("A.MAI"), MailText({"kept"}));
    TerminalRun run = Start();
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, " ");
    ASSERT_TRUE(WaitForTextAt(run, 1, 6, kOfferAny));
    EXPECT_EQ(RowText(run, 1), "");
    EXPECT_EQ(RowText(run, 2), "Total size of this directory was 6 bytes");
    EXPECT_EQ(RowText(run, 3), "");
    EXPECT_EQ(RowText(run, 4), kOfferA);
    EXPECT_EQ(RowText(run, 5), kOfferD);
    for (int row : {4, 5, 6}) {
      EXPECT_TRUE(AllBold(run, 1, row, static_cast<int>(RowText(run, row).size()))) << row;
    }
    EXPECT_TRUE(NoneBold(run, 1, 2, 40));
    // The cursor waits on the row below the offer, where an archiver's output would begin.
    EXPECT_TRUE(WaitForCursor(run, 1, 7));
    TypeKeys(run, key);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_FALSE(FileExists(dir.path + "/args.out"));
    EXPECT_EQ(RowText(run, 7), "");
  }
}

TEST_F(OldmailRun, TheArchiverGetsTheTerminalFromRow7InItsOrdinaryModes) {
  PutArchiverStandIn();
  struct Case {
    const char* key;
    const char* letter;
  };
  // The key at the offer and the letter for the archiver differ: A, which keeps the files, gives
  // U, and D, which deletes them, gives M.
  const Case cases[] = {{"a", "U"}, {"A", "U"}, {"d", "M"}, {"D", "M"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    WriteFileBytes(In("B.MAI"), MailText({"kept"}));
    WriteFileBytes(In("a.mai"), MailText({"kept"}));
    WriteFileBytes(In("C.TXT"), MailText({"other"}));
    // Without this, the file left by the round before could pass for the result of this one.
    unlink((dir.path + "/args.out").c_str());
    TerminalRun run = Start();
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, " ");
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, " ");
    ASSERT_TRUE(WaitForTextAt(run, 1, 6, kOfferAny));
    TypeKeys(run, c.key);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_EQ(RowText(run, 7), std::string("archiver started with ") + c.letter) << ScreenDump(run);
    // oldmail reads single keys without echo, so it has to put the ordinary line mode and echo
    // back before the archiver starts.
    EXPECT_EQ(RowText(run, 8), "icanon echo") << ScreenDump(run);
    // The archiver's output stays, the cursor below it, the offer above it.
    EXPECT_EQ(CursorPlace(run), std::make_pair(1, 9));
    EXPECT_EQ(RowText(run, 6), kOfferAny);
    EXPECT_TRUE(NoneBold(run, 1, 7, 20));
    const std::string mail_dir = dir.path + "/bbs/oldmail";
    // The arguments are the letter, \BBS\OLDMAIL without an extension, which reads like the mail
    // directory, and then each mail file with its full path. Capitals sort before small letters,
    // so B.MAI precedes a.mai, and C.TXT is left out.
    EXPECT_EQ(ReadFileBytes(dir.path + "/args.out"), std::string(c.letter) + "\n" + mail_dir +
                                                         "\n" + mail_dir + "/B.MAI\n" + mail_dir +
                                                         "/a.mai\n");
  }
}

// Ctrl-C reaches the archiver, which ends, and then ends the run as every
// Ctrl-Break does: 255, the mail left whole.
TEST_F(OldmailRun, TheArchiverReadsTheKeyboardAsTypedLinesAndCtrlCEndsItAndTheRun) {
  WriteFileBytes(dir.path + "/bbs/PKARC.COM",
                 "#!/bin/sh\n"
                 "echo 'archiver asks'\n"
                 "read answer\n"
                 "echo \"archiver got [$answer]\"\n"
                 "read again\n"
                 "echo 'never reached'\n",
                 0755);
  WriteFileBytes(In("A.MAI"), MailText({"kept"}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, " ");
  ASSERT_TRUE(WaitForTextAt(run, 1, 6, kOfferAny));
  TypeKeys(run, "a");
  ASSERT_TRUE(WaitForTextAt(run, 1, 7, "archiver asks"));
  // The line discipline edits the line: the Backspace takes the x back.
  TypeKeys(run, "yex\x7fs\r");
  ASSERT_TRUE(WaitForTextAt(run, 1, 9, "archiver got [yes]"));
  // Row 8 holds the echo of the typed line as it was after the Backspace.
  EXPECT_EQ(RowText(run, 8), "yes");
  // The script is waiting in its second read at this point, so the line after that read must never
  // be printed.
  TypeKeys(run, "\x03");
  ASSERT_TRUE(WaitForExitCode(run, 255));
  EXPECT_FALSE(ScreenHolds(run, "never reached")) << ScreenDump(run);
  EXPECT_EQ(RowText(run, 4), kOfferA);
  EXPECT_TRUE(FileExists(In("A.MAI")));
}

TEST_F(OldmailRun, AMissingArchiverEndsTheRunSilently) {
  for (const char* key : {"a", "D"}) {
    WriteFileBytes(In("A.MAI"), MailText({"kept"}));
    TerminalRun run = Start();
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, "k");
    ASSERT_TRUE(WaitForTextAt(run, 1, 6, kOfferAny));
    TypeKeys(run, key);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    for (int row = 7; row <= kScreenRows; ++row)
      EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
    EXPECT_TRUE(FileExists(In("A.MAI")));
  }
}

// The archiver's tail names \BBS\OLDMAIL\*.MAI: a directory there that
// cannot be read (a link that leads to itself) is the run-time error, never
// a silent end as of an archiver that cannot be started.
TEST_F(OldmailRun, AnOldMailDirectoryThatCannotBeReadForTheArchiverIsTheRuntimeError) {
  PutArchiverStandIn();
  ASSERT_EQ(mkdir("bbs/elsewhere", 0755), 0);
  WriteFileBytes(dir.path + "/bbs/elsewhere/A.MAI", MailText({"kept"}));
  // rmdir works because the fixture's directory is still empty. The link that takes its place
  // points to its own name, so following it fails with ELOOP.
  ASSERT_EQ(rmdir(mail.c_str()), 0);
  ASSERT_EQ(symlink("oldmail", mail.c_str()), 0);
  // The run starts in bbs/elsewhere, so the mail is found and shown as usual and the unreadable
  // directory matters only when the archiver's arguments are put together.
  TerminalRun run = StartOnTerminal(
      kOldmail, {.cwd = dir.path + "/bbs/elsewhere", .env = {{"SYSOPKIT_ROOT", dir.path}}});
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "k");
  ASSERT_TRUE(WaitForTextAt(run, 1, 6, kOfferAny));
  TypeKeys(run, "a");
  ASSERT_TRUE(WaitForExitCode(run, 5));
  EXPECT_TRUE(ScreenHolds(run, "Runtime error 005 at 0000:0000.")) << ScreenDump(run);
  EXPECT_FALSE(FileExists(dir.path + "/args.out"));  // the archiver never ran
  EXPECT_TRUE(FileExists(dir.path + "/bbs/elsewhere/A.MAI"));
}

TEST_F(OldmailRun, KeysFromAPipe) {
  WriteFileBytes(In("A.MAI"), MailText(MailLines(30)));
  WriteFileBytes(In("B.MAI"), MailText({"b"}));
  ProcessResult result =
      RunProcess(kOldmail, {.cwd = mail, .env = {{"SYSOPKIT_ROOT", dir.path}}}, " dRc.mai\n");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_FALSE(FileExists(In("A.MAI")));
  EXPECT_EQ(ReadFileBytes(In("c.mai")), MailText({"b"}));
  // Keys that run out end the run as Ctrl-Break does.
  result = RunProcess(kOldmail, {.cwd = mail, .env = {{"SYSOPKIT_ROOT", dir.path}}}, "");
  EXPECT_EQ(result.exit_code, 255) << Describe(result);
  EXPECT_TRUE(FileExists(In("c.mai")));
}

// With the real Debian arc behind dosarc at \BBS\PKARC.COM.
struct OldmailArcRun : OldmailRun {
  // The base class has made the directories and kMail has been initialized by the time this body
  // runs, so both can be used here.
  OldmailArcRun() {
    symlink(kDosarc.c_str(), (dir.path + "/bbs/PKARC.COM").c_str());
    for (const auto& [name, bytes] : kMail) WriteFileBytes(In(name), bytes);
  }
  // Runs oldmail, keeps every file and answers the offer with key.
  void KeepAllAndAnswer(const char* key) {
    // An ASSERT that fails in this function returns from it alone; the calling test goes on to its
    // own checks.
    TerminalRun run = Start();
    for (std::size_t i = 0; i < kMail.size(); ++i) {
      ASSERT_TRUE(WaitForMenu(run));
      TypeKeys(run, "k");
      // After the last file there is no next header to wait for, and the offer follows.
      if (i + 1 < kMail.size()) {
        ASSERT_TRUE(WaitForTextAt(run, 1, 1, kMail[i + 1].first));
      }
    }
    ASSERT_TRUE(WaitForTextAt(run, 1, 6, kOfferAny));
    TypeKeys(run, key);
    ASSERT_TRUE(WaitForExitCode(run, 0, std::chrono::seconds(30)));
    // The run and its screen end with this function, so the row is saved for the tests that look
    // at arc's report.
    screen_row7 = RowText(run, 7);
  }
  // The member names that arc lists for the archive.
  std::vector<std::string> Listed(const std::string& archive) const {
    ProcessResult listing = RunProcess("/usr/bin/arc", {.args = {"l", archive}, .cwd = dir.path});
    EXPECT_EQ(listing.exit_code, 0) << Describe(listing);
    std::vector<std::string> names;
    std::size_t start = 0;
    // Goes through the listing one whole line at a time; text after the last newline is not looked
    // at.
    for (std::size_t nl; (nl = listing.out.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      const std::string line = listing.out.substr(start, nl - start);
      // The first word of a line is the member name. Headings and totals drop out because their
      // first word does not contain ".MAI".
      const std::string name = line.substr(0, line.find(' '));
      if (name.find(".MAI") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  // Sorted by name, as the search finds them.
  const std::vector<std::pair<std::string, std::string>> kMail = {
      {"KB1ABC.MAI", MailText(MailLines(3))},
      {"N0XYZ.MAI", MailText({"73 de N0XYZ", std::string("\x1a\x00\xff", 3)})},
  };
  std::string screen_row7;
};

TEST_F(OldmailArcRun, AArchivesTheMailFilesAndKeepsThem) {
  KeepAllAndAnswer("a");
  // Where no archive exists yet, the new one gets a lower-case name.
  const std::string archive = dir.path + "/bbs/oldmail.arc";
  EXPECT_EQ(Listed(archive), (std::vector<std::string>{"KB1ABC.MAI", "N0XYZ.MAI"}));
  for (const auto& [name, bytes] : kMail) EXPECT_EQ(ReadFileBytes(In(name)), bytes) << name;
  EXPECT_NE(screen_row7, "");  // arc's own report stands from row 7
}

TEST_F(OldmailArcRun, DArchivesTheMailFilesAndDeletesThem) {
  KeepAllAndAnswer("D");
  const std::string archive = dir.path + "/bbs/oldmail.arc";
  EXPECT_EQ(Listed(archive), (std::vector<std::string>{"KB1ABC.MAI", "N0XYZ.MAI"}));
  for (const auto& [name, bytes] : kMail) EXPECT_FALSE(FileExists(In(name))) << name;
  // The stored copies are the files' bytes.
  ProcessResult printed = RunProcess("/usr/bin/arc", {.args = {"p", archive, "N0XYZ.MAI"}});
  // arc ends a printed member with a form feed. N0XYZ.MAI has a Ctrl-Z, a zero byte and 0xff after
  // its text, so the comparison shows that nothing is cut at the Ctrl-Z.
  EXPECT_EQ(printed.out, kMail[1].second + "\f");
}

TEST_F(OldmailArcRun, AnArchiveMadeOnDosIsUpdatedInItsOwnName) {
  WriteFileBytes(dir.path + "/bbs/OLD.MAI", "older mail\r\n");
  ProcessResult made = RunProcess(
      "/usr/bin/arc", {.args = {"a", "OLDMAIL.ARC", "OLD.MAI"}, .cwd = dir.path + "/bbs"});
  ASSERT_EQ(made.exit_code, 0) << Describe(made);
  KeepAllAndAnswer("A");
  // A second archive under the lower-case name would split the mail over two files; the one in
  // capitals must be found and extended.
  EXPECT_FALSE(FileExists(dir.path + "/bbs/oldmail.arc"));
  EXPECT_EQ(Listed(dir.path + "/bbs/OLDMAIL.ARC"),
            (std::vector<std::string>{"KB1ABC.MAI", "N0XYZ.MAI", "OLD.MAI"}));
}

TEST_F(OldmailArcRun, AFailedArchiverLeavesTheMailFiles) {
  WriteFileBytes(dir.path + "/bbs/OLDMAIL.ARC", "not an archive at all");
  // The key asks for deletion, yet the mail must survive when the archive cannot be updated.
  // oldmail itself still ends with 0, as KeepAllAndAnswer requires.
  KeepAllAndAnswer("d");
  for (const auto& [name, bytes] : kMail) EXPECT_EQ(ReadFileBytes(In(name)), bytes) << name;
  EXPECT_EQ(ReadFileBytes(dir.path + "/bbs/OLDMAIL.ARC"), "not an archive at all");
}

TEST_F(OldmailArcRun, ALongNameIsPassedOverAndKept) {
  // Eight characters and an extension of three are the most a DOS name can have, and this one is
  // longer. oldmail shows it like the others, and it comes first because A sorts before K and N.
  const std::string long_name = "AVERYLONGNAME.MAI";
  WriteFileBytes(In(long_name), "long\r\n");
  TerminalRun run = Start();
  for (const char* header : {"AVERYLONGNAME.MAI", "KB1ABC.MAI", "N0XYZ.MAI"}) {
    ASSERT_TRUE(WaitForTextAt(run, 1, 1, header));
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, "k");
  }
  ASSERT_TRUE(WaitForTextAt(run, 1, 6, kOfferAny));
  TypeKeys(run, "d");
  ASSERT_TRUE(WaitForExitCode(run, 0, std::chrono::seconds(30)));
  // The long name did not go into the archive, so its file must not be deleted either, while the
  // two files that were stored are gone.
  EXPECT_EQ(ReadFileBytes(In(long_name)), "long\r\n");
  for (const auto& [name, bytes] : kMail) EXPECT_FALSE(FileExists(In(name))) << name;
  EXPECT_EQ(Listed(dir.path + "/bbs/oldmail.arc"),
            (std::vector<std::string>{"KB1ABC.MAI", "N0XYZ.MAI"}));
}

}  // namespace
}  // namespace sysopkit
