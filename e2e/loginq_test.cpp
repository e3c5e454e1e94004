// loginq run as built: its start-up, information screen, menu, device
// screen and search screens on the emulated terminal, its output files, its
// failures, and its keys from a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kLoginq = ProgramPath("loginq");

constexpr std::string_view kMenuTitle = "VORKAL LOG INQUIRY MENU";
constexpr std::string_view kPressAnyKey = "Press any key to return to Menu";
const std::string kSeparator(55, '*');

// A log of two visits, an upload and a line naming a station; its last line
// has no line end.
const std::string kLog = Crlf({
                             "03/15-0034C2 K0ZZZ  forward in, port 2",
                             "03/15-0035MS 1229B ALL @ALLUS",
                             "03/15-0038X2 K0ZZZ  4 min",
                             "03/15-0740C1 KB1ABC ",
                             "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes",
                             "03/15-0745X1 KB1ABC 5 min",
                             "03/15-1016MF 1237T NTSCA @NTSCA V:K0ZZZ",
                         }) +
                         "03/15-1017FW \\FILES\\";

struct LoginqRun : testing::Test {
  ScopedTempDir dir;

  TerminalRun Start(std::vector<std::string> args = {"bbs.log"}) {
    return StartOnTerminal(kLoginq, {.args = std::move(args), .cwd = dir.path});
  }
};

int Width(std::string_view text) { return static_cast<int>(text.size()); }

testing::AssertionResult WaitForMenu(TerminalRun& run) {
  testing::AssertionResult menu = WaitForTextAt(run, 25, 16, "0. QUIT");
  if (!menu) return menu;
  return WaitForTextAt(run, 25, 1, kMenuTitle);
}

// From a search's closing lines back to the menu.
testing::AssertionResult ReturnToMenu(TerminalRun& run) {
  testing::AssertionResult closing = WaitForText(run, kPressAnyKey);
  if (!closing) return closing;
  TypeKeys(run, " ");
  return WaitForMenu(run);
}

TEST_F(LoginqRun, NameFromThePromptThenInformationThenMenu) {
  WriteFileBytes("bbs.log", kLog);
  // No parameter, or two, and the name is asked for.
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, std::vector<std::string>{"other.log", "third.log"}}) {
    SCOPED_TRACE(args.size());
    TerminalRun run = Start(args);
    ASSERT_TRUE(WaitForTextAt(run, 1, 1, "Input name of log file"));
    EXPECT_TRUE(AllBold(run, 1, 1, 22));
    EXPECT_EQ(CursorPlace(run), std::make_pair(1, 2));
    TypeKeys(run, "bbs.log\r");
    ASSERT_TRUE(WaitForText(run, "The menu follows in a moment."));
    // About twenty lines of prose from the top row, none running on past its row.
    EXPECT_NE(RowText(run, 1).find("sysopkit LOG INQUIRY"), std::string::npos) << ScreenDump(run);
    int last_row = 0;
    for (int row = 1; row <= 25; ++row) {
      const std::string text = RowText(run, row);
      if (!text.empty()) last_row = row;
      EXPECT_LT(text.size(), 80u) << "row " << row << "\n" << ScreenDump(run);
    }
    EXPECT_GE(last_row, 16) << ScreenDump(run);
    EXPECT_LE(last_row, 24) << ScreenDump(run);
    ASSERT_TRUE(WaitForMenu(run));
    // The name typed is the log searched.
    TypeKeys(run, "1");
    TypeKeys(run, "NODES\r");
    ASSERT_TRUE(WaitForText(run, kPressAnyKey));
    EXPECT_EQ(RowText(run, 1), "Type in the string you wish to search bbs.log for.");
    EXPECT_EQ(RowText(run, 3), "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes");
    TypeKeys(run, " ");
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, "0");
    ASSERT_TRUE(WaitForExitCode(run, 0));
  }
}

TEST_F(LoginqRun, MenuStandsAtItsPlacesAndAnUnknownKeyDrawsItAgain) {
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  struct {
    int column, row;
    std::string_view text;
    bool bold;
  } const items[] = {
      {25, 1, kMenuTitle, true},
      {33, 2, "=========", true},
      {25, 4, "1. SEARCH FOR STRING", false},
      {25, 6, "2. PRINT FILE ACTIVITY", false},
      {25, 8, "3. PRINT MSG# ACTIVITY", false},
      {25, 10, "4. PRINT UPLOAD ACTIVITY", false},
      {25, 12, "5. PRINT STATION ACTIVITY", false},
      {25, 14, "6. CHANGE OUPUT DEVICE", false},
      {25, 16, "0. QUIT", false},
  };
  auto check_menu = [&] {
    for (const auto& item : items) {
      EXPECT_EQ(RowText(run, item.row), std::string(item.column - 1, ' ') + std::string(item.text))
          << "row " << item.row << "\n"
          << ScreenDump(run);
      EXPECT_TRUE(item.bold ? AllBold(run, item.column, item.row, Width(item.text))
                            : NoneBold(run, item.column, item.row, Width(item.text)))
          << item.text;
    }
    for (int row : {3, 5, 7, 9, 11, 13, 15, 17, 18, 25}) EXPECT_EQ(RowText(run, row), "") << row;
    EXPECT_EQ(CursorPlace(run), std::make_pair(1, 17));
  };
  check_menu();

  // Other keys, a function key among them, only draw the menu again: the
  // next key is again a choice, here search 3, whose prompt stands alone on
  // the cleared screen.
  TypeKeys(run, "x7\x1bOP\r ");
  TypeKeys(run, "3");
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "What message Number do you want to look for?"));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
  EXPECT_EQ(CursorPlace(run), std::make_pair(1, 2));
}

TEST_F(LoginqRun, DeviceScreenInItsFourPiecesThenAFileKeepsTheLastSearch) {
  WriteFileBytes("bbs.log", kLog);
  WriteFileBytes("found.txt", "older\r\n");
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "6");
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "Enter the file name to send output to or enter"));
  EXPECT_EQ(RowText(run, 2), "LPT1 for printer output or SCRN for screen output only.");
  EXPECT_TRUE(AllBold(run, 1, 2, 4));
  EXPECT_TRUE(NoneBold(run, 5, 2, 23));  // " for printer output or "
  EXPECT_TRUE(AllBold(run, 28, 2, 4));
  EXPECT_TRUE(NoneBold(run, 32, 2, 24));  // " for screen output only."
  EXPECT_EQ(CursorPlace(run), std::make_pair(1, 3));
  TypeKeys(run, "found.txt\r");
  ASSERT_TRUE(WaitForMenu(run));
  EXPECT_EQ(ReadFileBytes("found.txt"), "");  // emptied by the choice

  // Search 4 writes its lines from row 1, to the file and the screen.
  TypeKeys(run, "4");
  ASSERT_TRUE(WaitForText(run, kPressAnyKey));
  EXPECT_EQ(RowText(run, 1), "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes");
  EXPECT_EQ(RowText(run, 2), "");
  EXPECT_EQ(RowText(run, 3), kPressAnyKey);
  EXPECT_TRUE(AllBold(run, 1, 3, Width(kPressAnyKey)));
  ASSERT_TRUE(ReturnToMenu(run));
  EXPECT_EQ(ReadFileBytes("found.txt"), "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes\r\n");

  // The station search: the file holds its lines only, separators included.
  const std::string station_lines = Crlf({
      "03/15-0034C2 K0ZZZ  forward in, port 2",
      "03/15-0035MS 1229B ALL @ALLUS",
      "03/15-0038X2 K0ZZZ  4 min",
      kSeparator,
      "03/15-1016MF 1237T NTSCA @NTSCA V:K0ZZZ",
      kSeparator,
  });
  TypeKeys(run, "5k0zzz\r");
  ASSERT_TRUE(ReturnToMenu(run));
  EXPECT_EQ(ReadFileBytes("found.txt"), station_lines);

  // SCRN: the file keeps the last search run while it was chosen.
  TypeKeys(run, "6SCRN\r");
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "4");
  ASSERT_TRUE(ReturnToMenu(run));
  TypeKeys(run, "0");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(ReadFileBytes("found.txt"), station_lines);
}

TEST_F(LoginqRun, AFileChosenAndThenQuitIsLeftEmpty) {
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "6Scrn\r");  // not SCRN: a file of that name
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "0");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_TRUE(FileExists("Scrn"));
  EXPECT_EQ(ReadFileBytes("Scrn"), "");
  // The screen is not cleared at the end.
  EXPECT_EQ(RowText(run, 1), std::string(24, ' ') + std::string(kMenuTitle));
}

TEST_F(LoginqRun, PromptsOfTheSearchesAndWhereTheirResultsBegin) {
  WriteFileBytes("bbs.log", kLog);
  const std::vector<std::string> search2_rows = {
      "What file would you like to search for?  If you are looking",
      "for FW activity then search for \"W\".  If you want to see all",
      "file activity then just hit a <CR>.  If the full file path is",
      "known it can be put in, but the more narrow you make the search",
      "the greater the chance that you will not find what you are",
      "searching for.",
      "",
      "",
  };
  struct {
    std::string keys;
    std::vector<std::string> prompt;  // the rows above the answer
    int bold_width;                   // of the first row's start; 0: all of its text
    std::string answer;
    std::vector<std::string> results;
  } const cases[] = {
      {"1",
       {"Type in the string you wish to search bbs.log for."},
       0,
       "port 2",
       {"03/15-0034C2 K0ZZZ  forward in, port 2"}},
      {"2", search2_rows, 40, "w", {"03/15-1017FW \\FILES\\"}},
      {"3",
       {"What message Number do you want to look for?"},
       0,
       "1237",
       {"03/15-1016MF 1237T NTSCA @NTSCA V:K0ZZZ"}},
      {"5",
       {"Input the Callsign that you want to print all activity on"},
       0,
       "KB1ABC",
       {"03/15-0740C1 KB1ABC", "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes",
        "03/15-0745X1 KB1ABC 5 min", kSeparator}},
  };
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TypeKeys(run, c.keys);
    ASSERT_TRUE(WaitForTextAt(run, 1, 1, c.prompt[0].substr(0, 20)));
    const int answer_row = static_cast<int>(c.prompt.size()) + 1;
    ASSERT_TRUE(WaitUntil(
        run, [&] { return CursorPlace(run) == std::make_pair(1, answer_row); },
        "the cursor on the answer's row"));
    for (std::size_t i = 0; i < c.prompt.size(); ++i) {
      EXPECT_EQ(RowText(run, static_cast<int>(i) + 1), c.prompt[i]) << ScreenDump(run);
    }
    const int bold_width = c.bold_width != 0 ? c.bold_width : Width(c.prompt[0]);
    EXPECT_TRUE(AllBold(run, 1, 1, bold_width)) << ScreenDump(run);
    EXPECT_TRUE(NoneBold(run, bold_width + 1, 1, 80 - bold_width)) << ScreenDump(run);
    for (int row = 2; row <= answer_row; ++row) {
      EXPECT_TRUE(NoneBold(run, 1, row, 80)) << "row " << row << "\n" << ScreenDump(run);
    }
    TypeKeys(run, c.answer + "\r");
    ASSERT_TRUE(WaitForText(run, kPressAnyKey));
    EXPECT_EQ(RowText(run, answer_row), c.answer);
    int row = answer_row + 1;
    for (const std::string& result : c.results) {
      EXPECT_EQ(RowText(run, row++), result) << ScreenDump(run);
    }
    EXPECT_EQ(RowText(run, row++), "");
    EXPECT_EQ(RowText(run, row), kPressAnyKey);
    ASSERT_TRUE(ReturnToMenu(run));
  }
  TypeKeys(run, "0");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

// Bytes from the air show as their glyphs; none reaches the terminal as a
// control code, and a line longer than a row runs on to the next.
TEST_F(LoginqRun, LogBytesShowAsGlyphsAndLongLinesRunOn) {
  const std::string odd = std::string("03/15-0100SY a\0b\nc\x1b[2J\x07\x80\xdb", 25);
  const std::string long_line = "03/15-0101SY " + std::string(90, 'L');
  WriteFileBytes("bbs.log", Crlf({odd, long_line}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "1SY\r");
  ASSERT_TRUE(WaitForText(run, kPressAnyKey));
  EXPECT_EQ(TextAt(run, 1, 3, 25), "03/15-0100SY a b\u25D9c\u2190[2J\u2022\u00C7\u2588")
      << ScreenDump(run);
  EXPECT_EQ(RowText(run, 4), long_line.substr(0, 80));
  EXPECT_EQ(RowText(run, 5), long_line.substr(80));
  EXPECT_EQ(RowText(run, 6), "");
  EXPECT_EQ(RowText(run, 7), kPressAnyKey);
}

// More lines than the screen holds: it scrolls, with no pause between
// screens, and the closing lines stand at the bottom.
TEST_F(LoginqRun, ManyResultsScrollTheScreen) {
  std::string bytes;
  for (int i = 1; i <= 40; ++i)
    bytes += "03/15-0743FU \\FILES\\UPLOAD\\N" + std::to_string(i) + ".LST\r\n";
  WriteFileBytes("bbs.log", bytes);
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "4");
  // The closing line is a whole line too: its line end scrolls it up to row 24.
  ASSERT_TRUE(WaitForTextAt(run, 1, 24, kPressAnyKey));
  EXPECT_EQ(RowText(run, 25), "");
  EXPECT_EQ(CursorPlace(run), std::make_pair(1, 25));
  EXPECT_EQ(RowText(run, 23), "");
  for (int row = 1; row <= 22; ++row) {
    EXPECT_EQ(RowText(run, row),
              "03/15-0743FU \\FILES\\UPLOAD\\N" + std::to_string(18 + row) + ".LST")
        << ScreenDump(run);
  }
}

TEST_F(LoginqRun, AMissingLogIsARuntimeErrorWhenASearchOpensIt) {
  // Search 1 opens the log before its prompt; search 3 after the answer.
  struct {
    std::string keys;
    std::string before;  // on the screen before the end, or ""
  } const cases[] = {{"1", ""}, {"3", "What message Number do you want to look for?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TerminalRun run = Start({"missing.log"});
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, c.keys);
    if (!c.before.empty()) {
      ASSERT_TRUE(WaitForTextAt(run, 1, 1, c.before));
      TypeKeys(run, "1229\r");
    }
    ASSERT_TRUE(WaitForExitCode(run, 2));
    EXPECT_TRUE(WaitForText(run, "Runtime error 002 at 0000:0000."));
    EXPECT_EQ(RowText(run, 1).find("Type in the string"), std::string::npos) << ScreenDump(run);
  }
}

// The name in the error line is the log's as given, its control bytes escaped.
TEST_F(LoginqRun, TheMissingLogsNameIsEscapedInTheErrorLine) {
  ProcessResult result = RunProcess(kLoginq, {.args = {"no\x1b[2Jsuch.log"}, .cwd = dir.path}, "1");
  EXPECT_EQ(result.exit_code, 2) << Describe(result);
  EXPECT_NE(result.err.find("no\\x1b[2Jsuch.log"), std::string::npos) << Describe(result);
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << Describe(result);
}

// The log may be a FIFO, read once through for each search. Ctrl-C while a
// search waits for more of it ends the program with 255; the output file
// keeps the last whole search's lines, and nothing of the cut one is left.
TEST_F(LoginqRun, AFifoLogAndCtrlCInTheMiddleOfASearch) {
  ASSERT_EQ(mkfifo("bbs.fifo", 0600), 0);
  const std::string upload1 = "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes";
  const std::string upload2 = "03/15-1305FU \\FILES\\BBS\\FWDLIST.TXT 1880 bytes";
  TerminalRun run = Start({"bbs.fifo"});
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "6found.txt\r");
  ASSERT_TRUE(WaitForMenu(run));

  // A writer is there before the search opens the FIFO (O_RDWR never waits).
  int writer = open("bbs.fifo", O_RDWR);
  ASSERT_GE(writer, 0);
  TypeKeys(run, "4");
  const std::string first = Crlf({upload1, "03/15-0745X1 KB1ABC 5 min"});
  ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Once the search has read the line it holds the FIFO open: the end of
  // the writer is then the end of its log.
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, upload1));
  close(writer);
  ASSERT_TRUE(ReturnToMenu(run));
  EXPECT_EQ(ReadFileBytes("found.txt"), Crlf({upload1}));

  writer = open("bbs.fifo", O_RDWR);
  ASSERT_GE(writer, 0);
  TypeKeys(run, "4");
  const std::string second = Crlf({upload2});
  ASSERT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, upload2));
  TypeKeys(run, "\x03");
  ASSERT_TRUE(WaitForExitCode(run, 255));
  close(writer);
  EXPECT_EQ(ReadFileBytes("found.txt"), Crlf({upload1}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bbs.fifo", "found.txt"}));
}

TEST_F(LoginqRun, KeysFromAPipeSendASearchToAFile) {
  WriteFileBytes("bbs.log", kLog);
  ProcessResult result =
      RunProcess(kLoginq, {.args = {"bbs.log"}, .cwd = dir.path}, "6found.txt\n2\n 0");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("found.txt"),
            Crlf({"03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes", "03/15-1017FW \\FILES\\"}));
}

// A log compressed by gzip, whatever its name, gives the searches of the
// plain log; cut short, or with a check that fails over the text a Ctrl-Z
// ends, the search is a read fault 161 and leaves nothing of its lines in
// the output file.
TEST_F(LoginqRun, AGzipLogSearchesAsThePlainLogAndACutOneIsAReadFault) {
  WriteFileBytes("bbs.log", kLog);
  const std::string gz = Gzipped(kLog);
  WriteFileBytes("bbs.log.2.gz", gz);
  WriteFileBytes("cut.gz", gz.substr(0, gz.size() - 4));
  // More text after the Ctrl-Z than one block of the reader holds.
  std::string bad_crc = Gzipped(kLog + "\x1a" + NumberedLines(5000, "after the end"));
  bad_crc[bad_crc.size() - 8] = static_cast<char>(bad_crc[bad_crc.size() - 8] ^ 1);
  WriteFileBytes("crc.gz", bad_crc);
  const std::string keys = "6found.txt\n2\n 5K0ZZZ\n 0";
  ProcessResult plain = RunProcess(kLoginq, {.args = {"bbs.log"}, .cwd = dir.path}, keys);
  ASSERT_EQ(plain.exit_code, 0) << Describe(plain);
  const std::string expected = ReadFileBytes("found.txt");
  ASSERT_NE(expected.find("K0ZZZ  4 min"), std::string::npos) << expected;
  ProcessResult compressed = RunProcess(kLoginq, {.args = {"bbs.log.2.gz"}, .cwd = dir.path}, keys);
  EXPECT_EQ(compressed.exit_code, 0) << Describe(compressed);
  EXPECT_EQ(ReadFileBytes("found.txt"), expected);

  for (const auto& [log, reason] : {std::pair{"cut.gz", "compressed data cut short"},
                                    std::pair{"crc.gz", "compressed data incorrect data check"}}) {
    WriteFileBytes("found.txt", expected);
    ProcessResult bad = RunProcess(kLoginq, {.args = {log}, .cwd = dir.path}, keys);
    EXPECT_EQ(bad.exit_code, 161) << Describe(bad);
    EXPECT_EQ(bad.err, "loginq: read " + std::string(log) + ": " + reason + "\n") << Describe(bad);
    EXPECT_EQ(ReadFileBytes("found.txt"), "") << log;
  }
}

// The search's lines are in the file before its closing prompt: keys that
// run out there (as Ctrl-Break would) end the program with 255 and keep
// them.
TEST_F(LoginqRun, AFileKeepsAWholeSearchWhenTheProgramEndsAtItsPrompt) {
  WriteFileBytes("bbs.log", kLog);
  ProcessResult result =
      RunProcess(kLoginq, {.args = {"bbs.log"}, .cwd = dir.path}, "6found.txt\n4");
  EXPECT_EQ(result.exit_code, 255) << Describe(result);
  EXPECT_EQ(ReadFileBytes("found.txt"),
            Crlf({"03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes"}));
}

// The file search shows a line before the device gets it, the others send
// it to the device first: with a printer that fails at its first write, the
// file search has shown the line when the program ends, the upload search
// has not (the report stands where the line would have).
TEST_F(LoginqRun, ScreenOrDeviceFirstAsEachSearchSays) {
  WriteFileBytes("bbs.log", kLog);
  struct {
    std::string keys;
    int row;  // where the first line found belongs
    bool line_shown;
  } const cases[] = {{"2\r", 10, true}, {"4", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TerminalRun run = StartOnTerminal(
        kLoginq, {.args = {"bbs.log"}, .cwd = dir.path, .env = {{"SYSOPKIT_LPT1", "/dev/full"}}});
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, "6LPT1\r");
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, c.keys);
    ASSERT_TRUE(WaitForExitCode(run, 160));
    const std::string report = "Runtime error 160 at 0000:0000.";
    const std::string line = "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes";
    EXPECT_EQ(RowText(run, c.row), c.line_shown ? line : report) << ScreenDump(run);
    if (c.line_shown) {
      EXPECT_EQ(RowText(run, c.row + 1), report) << ScreenDump(run);
    }
  }
}

// A stand-in print spooler in the test's directory: a shell script of body;
// gives the SYSOPKIT_LPT1 setting that prints through it.
std::string SpoolerSetting(const std::string& dir, const std::string& body) {
  WriteFileBytes(dir + "/spooler", "#!/bin/sh\n" + body + "\n", 0755);
  return "|" + dir + "/spooler";
}

// A spooler that fails (as lp does with no default queue) never writes over
// the screen: the search ends with a device write fault and the spooler's
// first line, escaped, on the standard error; its other lines are not seen.
TEST_F(LoginqRun, AFailingSpoolerIsAWriteFaultWithItsFirstLine) {
  WriteFileBytes("bbs.log", kLog);
  struct {
    std::string first;  // the spooler's first line, as printf writes it
    std::string shown;  // as the standard error gives it
  } const cases[] = {
      {"lp: Error - No default destination.", "lp: Error - No default destination."},
      {"lp: \\033[2Jno queue", "lp: \\x1b[2Jno queue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string setting =
        SpoolerSetting(dir.path, "printf '" + c.first + "\\nspooler noise\\n' >&2; exit 1");
    ProcessResult result = RunProcess(
        kLoginq, {.args = {"bbs.log"}, .cwd = dir.path, .env = {{"SYSOPKIT_LPT1", setting}}},
        "6LPT1\n4 0");
    EXPECT_EQ(result.exit_code, 160) << Describe(result);
    EXPECT_NE(result.out.find("Runtime error 160 at 0000:0000."), std::string::npos)
        << Describe(result);
    EXPECT_EQ(result.err, "loginq: print LPT1: " + c.shown + "\n") << Describe(result);
  }
  // On the terminal: the report and the first line, nothing else of it.
  const std::string setting = SpoolerSetting(
      dir.path, "echo 'lp: Error - No default destination.' >&2; echo 'spooler noise' >&2; exit 1");
  TerminalRun run = StartOnTerminal(
      kLoginq, {.args = {"bbs.log"}, .cwd = dir.path, .env = {{"SYSOPKIT_LPT1", setting}}});
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "6LPT1\r");
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "4");
  ASSERT_TRUE(WaitForExitCode(run, 160));
  EXPECT_TRUE(ScreenHolds(run, "Runtime error 160 at 0000:0000.")) << ScreenDump(run);
  EXPECT_TRUE(ScreenHolds(run, "loginq: print LPT1: lp: Error - No default destination."))
      << ScreenDump(run);
  EXPECT_FALSE(ScreenHolds(run, "spooler noise")) << ScreenDump(run);
}

// Choosing the printer starts no print job, nor does a search that finds
// no line; a search that finds one starts one job, which gets its lines.
TEST_F(LoginqRun, APrintJobStartsAtTheFirstLineFound) {
  WriteFileBytes("bbs.log", kLog);
  const std::string setting = SpoolerSetting(
      dir.path, "echo started >> '" + dir.path + "/jobs'; cat >> '" + dir.path + "/printed'");
  const RunOptions options{
      .args = {"bbs.log"}, .cwd = dir.path, .env = {{"SYSOPKIT_LPT1", setting}}};
  ProcessResult result = RunProcess(kLoginq, options, "6LPT1\n1NO SUCH TEXT\n 0");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_FALSE(FileExists("jobs"));
  result = RunProcess(kLoginq, options, "6LPT1\n1NO SUCH TEXT\n 4 0");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("jobs"), "started\n");
  EXPECT_EQ(ReadFileBytes("printed"), Crlf({"03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes"}));
}

// An empty answer to the device prompt sends the lines to the standard
// output, each ended as the host ends its lines, beside the screen.
TEST_F(LoginqRun, AnEmptyDeviceAnswerSendsTheLinesToTheStandardOutput) {
  WriteFileBytes("bbs.log", kLog);
  ProcessResult result = RunProcess(kLoginq, {.args = {"bbs.log"}, .cwd = dir.path}, "6\n4 0");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_NE(result.out.find("03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes\n"),
            std::string::npos)
      << Describe(result);
}

// When the standard output is the terminal, what goes there shows each byte
// of a log line as its glyph too: a line that would clear the screen and set
// the window title shows as text (where the terminal's cursor stood when it
// came), and the prompt above it is still there.
TEST_F(LoginqRun, AnEmptyDeviceAnswerOnATerminalShowsTheLinesAsGlyphs) {
  const std::string hostile = "03/15-0100SY \x1b[2J\x1b]0;owned\x07";
  WriteFileBytes("bbs.log", Crlf({hostile}));
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "6\r");
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "1SY\r");
  ASSERT_TRUE(WaitForText(run, kPressAnyKey));
  const std::string shown = "03/15-0100SY \u2190[2J\u2190]0;owned\u2022";
  int rows_showing_it = 0;
  for (int row = 1; row <= kScreenRows; ++row)
    rows_showing_it += RowText(run, row).find(shown) != std::string::npos;
  EXPECT_GE(rows_showing_it, 1) << ScreenDump(run);
  EXPECT_EQ(RowText(run, 1), "Type in the string you wish to search bbs.log for.")
      << ScreenDump(run);
  TypeKeys(run, " ");
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "0");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

// With the standard output as the device and the terminal as the standard
// output, the device's copy of each line goes on the screen too: each line
// stands twice, the screen scrolls as it fills, and the menu afterwards is
// whole.
TEST_F(LoginqRun, AnEmptyDeviceAnswerOnATerminalShowsEachLineTwice) {
  struct {
    int uploads;    // upload lines in the log
    int first_row;  // where the first line's pair stands at the end
    int first;      // the number of the first line still on the screen
  } const cases[] = {{5, 1, 1}, {15, 1, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uploads);
    std::vector<std::string> lines;
    for (int i = 1; i <= c.uploads; ++i)
      lines.push_back("03/15-0743FU \\FILES\\UPLOAD\\N" + std::to_string(i) + ".LST");
    WriteFileBytes("bbs.log", Crlf(lines));
    TerminalRun run = Start();
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, "6\r");
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, "4");
    ASSERT_TRUE(WaitForText(run, kPressAnyKey));
    int row = c.first_row;
    for (int i = c.first; i <= c.uploads; ++i) {
      for (int copy = 0; copy < 2; ++copy) {
        EXPECT_EQ(RowText(run, row++), lines[i - 1]) << ScreenDump(run);
      }
    }
    EXPECT_EQ(RowText(run, row++), "") << ScreenDump(run);
    EXPECT_EQ(RowText(run, row++), kPressAnyKey) << ScreenDump(run);
    for (; row <= kScreenRows; ++row) EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
    TypeKeys(run, " ");
    ASSERT_TRUE(WaitForMenu(run));
    EXPECT_EQ(RowText(run, 14), std::string(24, ' ') + "6. CHANGE OUPUT DEVICE");
    for (int r : {3, 5, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
      EXPECT_EQ(RowText(run, r), "") << "row " << r << "\n" << ScreenDump(run);
    }
    EXPECT_EQ(CursorPlace(run), std::make_pair(1, 17));
    TypeKeys(run, "0");
    ASSERT_TRUE(WaitForExitCode(run, 0));
  }
}

// The prompt for the log's name comes where the terminal's cursor stands,
// below what the terminal showed, which stays; the screen is cleared for the
// information screen. A cursor below row 25 of a taller terminal is brought
// up to row 25 first, what stands above it scrolling up with it.
TEST_F(LoginqRun, TheNamePromptComesWhereTheCursorStands) {
  WriteFileBytes("bbs.log", kLog);
  std::string full;
  for (int i = 1; i <= 24; ++i) full += "line " + std::to_string(i) + "\r\n";
  std::string tall;
  for (int i = 1; i <= 34; ++i) tall += "line " + std::to_string(i) + "\r\n";
  struct {
    std::string name;
    std::string shown_before;
    int rows;                       // of the terminal
    int column, row;                // where the prompt begins
    std::vector<std::string> kept;  // the rows above the prompt's row at its end
    std::string prompt_row;
  } const cases[] = {
      {"below a shell's lines",
       "$ ls\r\nbbs.log\r\n$ loginq\r\n",
       25,
       1,
       4,
       {"$ ls", "bbs.log", "$ loginq"},
       "Input name of log file"},
      {"after text on the row",
       "$ ls\r\nprompt> ",
       25,
       9,
       2,
       {"$ ls"},
       "prompt> Input name of log file"},
      // The prompt's line end scrolls the screen: line 1 leaves it.
      {"on the last row", full, 25, 1, 24, {"line 2", "line 3"}, "Input name of log file"},
      {"below row 25", tall, 40, 1, 24, {"line 12", "line 13"}, "Input name of log file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run =
        StartOnTerminal(kLoginq, {.cwd = dir.path, .rows = c.rows, .shown_before = c.shown_before});
    ASSERT_TRUE(WaitForTextAt(run, c.column, c.row, "Input name of log file"));
    EXPECT_TRUE(AllBold(run, c.column, c.row, 22)) << ScreenDump(run);
    EXPECT_EQ(RowText(run, c.row), c.prompt_row) << ScreenDump(run);
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(RowText(run, static_cast<int>(i) + 1), c.kept[i]) << ScreenDump(run);
    }
    EXPECT_EQ(CursorPlace(run), std::make_pair(1, c.row + 1));
    TypeKeys(run, "bbs.log\r");
    ASSERT_TRUE(WaitForText(run, "The menu follows in a moment."));
    EXPECT_NE(RowText(run, 1).find("sysopkit LOG INQUIRY"), std::string::npos) << ScreenDump(run);
    // The terminal's old text is gone.
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(std::count(c.kept.begin(), c.kept.end(), RowText(run, row)), 0) << ScreenDump(run);
    }
    ASSERT_TRUE(WaitForMenu(run));
    TypeKeys(run, "0");
    ASSERT_TRUE(WaitForExitCode(run, 0));
  }
}

// Keys typed before the terminal has told where its cursor is are kept: the
// name comes whole, an Escape and a cursor key among the keys included. (The
// emulator gives no answer of its own here; the test answers late.)
TEST_F(LoginqRun, KeysTypedWhileTheTerminalIsAskedAreKept) {
  WriteFileBytes("bbs.log", kLog);
  TerminalRun run =
      StartOnTerminal(kLoginq, {.cwd = dir.path, .shown_before = "$ loginq\r\n", .answers = false});
  // The query is the program's first output: it waits for the answer now.
  ASSERT_TRUE(WaitUntil(
      run, [&] { return run.bytes_read >= 4; }, "the query"));
  TypeKeys(run, "xyz\x1b\x1b[Dbbs.log\r");
  TypeKeys(run, "\x1b[2;1R");
  ASSERT_TRUE(WaitForText(run, "The menu follows in a moment."));
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "1NODES\r");
  ASSERT_TRUE(WaitForText(run, kPressAnyKey));
  EXPECT_EQ(RowText(run, 1), "Type in the string you wish to search bbs.log for.");
  EXPECT_EQ(RowText(run, 3), "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes");
  TypeKeys(run, " 0");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

// A terminal that does not tell where its cursor is: the screen is cleared
// and the prompt stands on row 1.
TEST_F(LoginqRun, ATerminalThatDoesNotAnswerGetsTheNamePromptOnAClearedScreen) {
  WriteFileBytes("bbs.log", kLog);
  TerminalRun run = StartOnTerminal(
      kLoginq, {.cwd = dir.path, .shown_before = "$ ls\r\nbbs.log\r\n", .answers = false});
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "Input name of log file"));
  EXPECT_EQ(RowText(run, 1), "Input name of log file");
  EXPECT_EQ(RowText(run, 2), "");
  EXPECT_EQ(CursorPlace(run), std::make_pair(1, 2));
  TypeKeys(run, "bbs.log\r");
  ASSERT_TRUE(WaitForMenu(run));
  TypeKeys(run, "0");
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

// Keys from a pipe while the program draws on the terminal: the terminal is
// not asked where its cursor is, so no answer is left in its input for the
// shell to read, and the prompt stands on a cleared screen.
TEST_F(LoginqRun, KeysFromAPipeBesideATerminalLeaveNoAnswerForTheShell) {
  WriteFileBytes("bbs.log", kLog);
  const std::string script =
      "printf 'bbs.log\\n0' | \"$0\"; stty -icanon min 0 time 5; printf 'left['; "
      "head -c 32 | od -An -c | tr -d ' \\n'; printf ']end'";
  TerminalRun run = StartOnTerminal(
      "/bin/sh", {.args = {"-c", script, kLoginq}, .cwd = dir.path, .shown_before = "$ old\r\n"});
  ASSERT_TRUE(WaitForText(run, "]end"));
  EXPECT_TRUE(ScreenHolds(run, "left[]end")) << ScreenDump(run);
  EXPECT_FALSE(ScreenHolds(run, "$ old")) << ScreenDump(run);
  ASSERT_TRUE(WaitForExitCode(run, 0));
}

// Keys from a pipe: the terminal is not asked (its answer would be left for
// the shell) and the prompt stands at the top of a fresh screen; with no
// terminal the standard output gets that screen as plain lines.
TEST_F(LoginqRun, KeysFromAPipeGetTheNamePromptOnAClearedScreen) {
  WriteFileBytes("bbs.log", kLog);
  ProcessResult result = RunProcess(kLoginq, {.cwd = dir.path}, "bbs.log\n0");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  // No cursor query, no control sequence at all: the prompt stands at the
  // top of the first screen, which is the first of the plain lines.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << Describe(result);
  EXPECT_EQ(result.out.rfind("Input name of log file\nbbs.log\n", 0), 0u) << Describe(result);
}

// A FIFO, and the log itself, are never taken as the output file: error 5,
// and the log stays as it was.
TEST_F(LoginqRun, AnOutputFileThatIsNoRegularFileOrTheLogIsRefused) {
  WriteFileBytes("bbs.log", kLog);
  ASSERT_EQ(mkfifo("found.fifo", 0600), 0);
  for (const char* name : {"found.fifo", "bbs.log", "BBS.LOG"}) {
    ProcessResult result =
        RunProcess(kLoginq, {.args = {"bbs.log"}, .cwd = dir.path}, std::string("6") + name + "\n");
    EXPECT_EQ(result.exit_code, 5) << Describe(result);
    EXPECT_NE(result.out.find("Runtime error 005 at 0000:0000."), std::string::npos)
        << Describe(result);
    EXPECT_NE(result.err.find(name), std::string::npos) << Describe(result);
  }
  EXPECT_EQ(ReadFileBytes("bbs.log"), kLog);
}

}  // namespace
}  // namespace sysopkit
