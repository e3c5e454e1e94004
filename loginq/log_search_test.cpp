#include "loginq/log_search.h"

#include <csignal>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"
#include "logline/log_line.h"

namespace sysopkit {
namespace {

using Lines = std::vector<std::string>;

const std::string kSep(kVisitSeparator);

// A small log: two visits of K0ZZZ and one of N0XYZ, a line that names
// K0ZZZ, file and upload lines in both cases, message numbers of one, four
// and five digits, and a third visit of K0ZZZ that the end of the log cuts
// short. Columns: 11 the code, 13 the first blank, 14 to 19 the callsign.
const Lines kLog = {
    /* 0 */ "03/15-0001SY Log opened",
    /* 1 */ "03/15-0034C2 K0ZZZ  forward in",
    /* 2 */ "03/15-0035MS 1229B ALL @ALLUS",
    /* 3 */ "03/15-0036FD \\FILES\\KEPS\\AMSAT.TXT 6210 bytes",
    /* 4 */ "03/15-0038X2 K0ZZZ  4 min",
    /* 5 */ "03/15-0612C1 N0XYZ  (n0xyz v1.03)",
    /* 6 */ "03/15-0613MR 12290 N0XYZ",
    /* 7 */ "03/15-0614FU \\files\\upload\\nodes.lst 2314 bytes",
    /* 8 */ "X3/15-0615X1 not the end: an X stands before column 11",
    /* 9 */ "03/15-0617FW \\FILES\\",
    /* 10 */ "03/15-0621X1 N0XYZ  9 min",
    /* 11 */ "03/15-0700MF 1237T NTSCA V:K0ZZZ",
    /* 12 */ "03/15-0701MK 7 killed",
    /* 13 */ "03/15-0702MK 7",
    /* 14 */ "F3/15-0703FD \\FILES\\FIRST.TXT: an F stands before column 11",
    /* 15 */ "03/15-0740C1 K0ZZZ  again",
    /* 16 */ "03/15-0741FU \\FILES\\UPLOAD\\NODES.LST 880 bytes",
    /* 17 */ "03/15-0745X1 K0ZZZ  5 min",
    /* 18 */ "03/15-0800MS 1229 W1AW",
    /* 19 */ "03/15-0950SY ",
    /* 20 */ "03/15-0900C1 K0ZZZ  cut short",
    /* 21 */ "03/15-0901ML 1229-1233",
};

Lines Pick(std::initializer_list<int> indexes) {
  Lines lines;
  for (int i : indexes) lines.push_back(i < 0 ? kSep : kLog[static_cast<std::size_t>(i)]);
  return lines;
}

Lines RunOnLines(Search search, std::string_view answer, const Lines& log) {
  SearchState state = StartSearch(search, answer);
  Lines written;
  const LineSink sink = [&written](std::string_view line) { written.emplace_back(line); };
  for (const std::string& line : log) ExamineLine(state, line, sink);
  EndOfLog(state, sink);
  return written;
}

struct SearchCase {
  Search search;
  std::string answer;
  Lines expected;
};

// -1 in Pick stands for the visit separator.
TEST(LogSearchTest, EachSearchWritesWhatItsRuleSelects) {
  const SearchCase cases[] = {
      // The string search keeps the answer's case; an empty answer is in every line.
      {Search::kString, "K0ZZZ", Pick({1, 4, 11, 15, 17, 20})},
      {Search::kString, "k0zzz", {}},
      {Search::kString, "n0xyz", Pick({5})},
      {Search::kString, "1233", Pick({21})},  // the last line
      {Search::kString, "", kLog},
      // File activity: the first F in column 11, the answer upper-cased.
      {Search::kFileActivity, "", Pick({3, 7, 9, 16})},
      {Search::kFileActivity, "nodes", Pick({16})},
      {Search::kFileActivity, "w", Pick({9})},
      {Search::kFileActivity, "all", {}},
      {Search::kFileActivity, "first", {}},
      // Message numbers: four digits end before a non-digit, not a fifth digit.
      {Search::kMessageActivity, "1229", Pick({2, 18, 21})},
      {Search::kMessageActivity, "12290", Pick({6})},
      {Search::kMessageActivity, "7", Pick({13})},
      {Search::kMessageActivity, "7 ", Pick({12})},
      {Search::kMessageActivity, "", Pick({19})},
      {Search::kMessageActivity, "lo", {}},  // "Lo" of line 0 is not upper case
      // Uploads: "FU" in columns 11 and 12; the answer plays no part.
      {Search::kUploadActivity, "", Pick({7, 16})},
      // Stations: each visit up to its end line, a line naming the station
      // by itself, each closed by the separator; the visit that the end of
      // the log cuts short closed too.
      {Search::kStationActivity, "k0zzz",
       Pick({1, 2, 3, 4, -1, 11, -1, 15, 16, 17, -1, 20, 21, -1})},
      {Search::kStationActivity, "N0XYZ", Pick({5, 6, 7, 8, 9, 10, -1})},
      {Search::kStationActivity, "K0ZZ", Pick({11, -1})},  // a longer call after "V:" matches
      {Search::kStationActivity, "W1AW", {}},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(RunOnLines(c.search, c.answer, kLog), c.expected)
        << "search " << static_cast<int>(c.search) << " for \"" << c.answer << "\"";
  }
}

// With an empty answer every line that is not a visit start has the empty
// callsign asked for, so it begins a block up to the next visit-end line; a
// visit-start line with a callsign is written only if it holds "V:", and one
// too short for a callsign begins a block.
TEST(LogSearchTest, StationSearchWithAnEmptyAnswerWritesBlocks) {
  const Lines log = {
      "03/15-0001SY Log opened",    "03/15-0034C2 K0ZZZ  forward in",
      "03/15-0038X2 K0ZZZ  4 min",  "03/15-0612C1 N0XYZ  (N0XYZ v1.03)",
      "03/15-0700C1 W1AW   V:W1AW", "03/15-0701C1",
      "03/15-0702MS 1229B ALL",     "03/15-0703X1 W1AW",
      "03/15-0704X1 W1AW",          "03/15-0705C1 N6ABC",
      "03/15-0706X1 N6ABC",
  };
  const Lines expected = {
      log[0],
      log[1],
      log[2],
      kSep,
      log[4],
      kSep,
      log[5],
      log[6],
      log[7],
      kSep,
      // A visit-end line that begins a block is not its own end: the block
      // runs on to the next one, over a visit start.
      log[8],
      log[9],
      log[10],
      kSep,
  };
  EXPECT_EQ(RunOnLines(Search::kStationActivity, "", log), expected);
}

TEST(LogSearchTest, AnswersAreCutAndUpperCasedAsEachSearchSays) {
  const std::string long_answer = std::string(300, 'a');
  struct {
    Search search;
    std::string answer, text;
  } const cases[] = {
      {Search::kString, "k0zzz", "k0zzz"},
      {Search::kFileActivity, "\\files\\x.txt", "\\FILES\\X.TXT"},
      {Search::kMessageActivity, "12a", "12A"},
      {Search::kStationActivity, "k0zzz-1", "K0ZZZ-1"},
      {Search::kStationActivity, "\xe9k", "\xe9K"},  // only a to z change
      {Search::kString, long_answer, std::string(255, 'a')},
      {Search::kStationActivity, long_answer, std::string(255, 'A')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartSearch(c.search, c.answer).SearchText, c.text) << c.answer;
  }
}

TEST(LogSearchTest, MenuKeysStartTheirSearches) {
  Search search{};
  for (int key = 0; key < 256; ++key) {
    const bool is_search = key >= '1' && key <= '5';
    EXPECT_EQ(SearchOfKey(key, search), is_search) << key;
    if (is_search) {
      EXPECT_EQ(static_cast<int>(search), key - '0');
    }
  }
  EXPECT_FALSE(HasPrompt(Search::kUploadActivity));
  EXPECT_TRUE(HasPrompt(Search::kStationActivity));
}

// The pass over a log file gives what the rules give over its lines, also
// where lines are passed over unexamined.
TEST(LogSearchTest, RunSearchOverTheLogFileAgreesWithTheRules) {
  ScopedTempDir dir;
  std::string bytes;
  for (const std::string& line : kLog) bytes += line + "\r\n";
  bytes.resize(bytes.size() - 2);  // the last line has no line end
  WriteFileBytes("bbs.log", bytes);
  const SearchCase cases[] = {
      {Search::kString, "K0ZZZ", {}},          {Search::kString, "", {}},
      {Search::kString, "1233", {}},           {Search::kFileActivity, "NODES", {}},
      {Search::kMessageActivity, "1229", {}},  {Search::kUploadActivity, "", {}},
      {Search::kStationActivity, "K0ZZZ", {}},
  };
  for (const SearchCase& c : cases) {
    for (std::size_t buffer_size : {std::size_t{5}, kTextBufferSize}) {
      TextFile log = OpenLog("bbs.log", buffer_size);
      SearchState state = StartSearch(c.search, c.answer);
      Lines written;
      RunSearch(state, log, [&written](std::string_view line) { written.emplace_back(line); });
      const Lines expected = RunOnLines(c.search, c.answer, kLog);
      EXPECT_FALSE(expected.empty()) << c.answer;
      EXPECT_EQ(written, expected) << "search " << static_cast<int>(c.search) << " for \""
                                   << c.answer << "\", buffer of " << buffer_size;
    }
  }
}

// The buffer sizes a log is read with: lines and line ends fall across the
// buffer's end at every place.
constexpr std::size_t kSkipBufferSizes[] = {1, 2, 3, 4, 7, 16, 300, kTextBufferSize};

// The lines that contain needle, read with SkipToCandidate before each line.
Lines ReadSkipping(const std::string& name, std::size_t buffer_size, std::string_view needle) {
  TextFile log = OpenLog(name, buffer_size);
  Lines lines;
  std::string spill;
  for (;;) {
    SkipToCandidate(log, needle);
    if (IsEof(log)) break;
    const std::string_view line = ReadLogLine(log, spill);
    if (line.find(needle) != std::string_view::npos) lines.emplace_back(line);
  }
  return lines;
}

// Every line of the log, read without skipping.
Lines ReadAll(const std::string& name) {
  TextFile log = OpenLog(name);
  Lines lines;
  std::string spill;
  while (!IsEof(log)) lines.emplace_back(ReadLogLine(log, spill));
  return lines;
}

Lines Containing(const Lines& lines, std::string_view needle) {
  Lines found;
  for (const std::string& line : lines) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
}

// A log of many kinds of line, with near misses of the needles.
std::string MixedLog() {
  std::mt19937 random(42);
  const std::string_view pieces[] = {"K0ZZZ", "K0ZZ",   "0ZZZ", "k0zzz",   " ",  "\r\n", "\r",
                                     "\n",    "\r\n\n", "ab",   "MF 1229", "\0", "x"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    const std::string_view piece = pieces[pick(random)];
    bytes += piece == "\0" ? std::string(1, '\0') : std::string(piece);
    if (i % 500 == 0) bytes += std::string(300, 'K') + "0ZZZ";  // beyond the cut
  }
  return bytes;
}

TEST(LogSearchTest, SkippingGivesTheSameLinesThatHoldTheText) {
  ScopedTempDir dir;
  WriteFileBytes("bbs.log", MixedLog());
  const Lines all = ReadAll("bbs.log");
  ASSERT_GT(all.size(), 500u);
  for (std::string_view needle : {"K0ZZZ", "Z", "ab", "MF 1229", "k0zzz", "absent", "\n"}) {
    const Lines expected = Containing(all, needle);
    if (needle != "absent") {
      EXPECT_FALSE(expected.empty()) << needle;
    }
    for (std::size_t size : kSkipBufferSizes) {
      EXPECT_EQ(ReadSkipping("bbs.log", size, needle), expected)
          << "needle \"" << needle << "\", buffer of " << size;
    }
  }
}

// A Ctrl-Z ends the log, wherever it stands: no line after it is found,
// however the skip falls on it.
TEST(LogSearchTest, SkippingStopsAtTheCtrlZ) {
  ScopedTempDir dir;
  const std::string mixed = MixedLog();
  const std::size_t first = mixed.find("K0ZZZ");
  ASSERT_NE(first, std::string::npos);
  const std::size_t places[] = {0, first, first + 2, mixed.find('\r', first) + 1, mixed.size() / 2};
  for (const std::size_t place : places) {
    std::string bytes = mixed;
    bytes.insert(place, "\x1a");
    WriteFileBytes("bbs.log", bytes);
    const Lines all = ReadAll("bbs.log");
    for (std::string_view needle : {"K0ZZZ", "ab"}) {
      const Lines expected = Containing(all, needle);
      for (std::size_t size : kSkipBufferSizes) {
        EXPECT_EQ(ReadSkipping("bbs.log", size, needle), expected)
            << "Ctrl-Z at " << place << ", needle \"" << needle << "\", buffer of " << size;
      }
    }
  }
}

// A compressed log whose text a Ctrl-Z ends is read to the end of its last
// member all the same: whole, the search gives the lines before the Ctrl-Z;
// damaged after it, or with a check that fails over the text before it, the
// search is a read fault, at every buffer size, whatever it skips.
TEST(LogSearchTest, ACompressedLogIsCheckedToItsEndPastTheCtrlZ) {
  ScopedTempDir dir;
  std::string text;
  for (const std::string& line : kLog) text += line + "\r\n";
  const std::string after = MixedLog();
  const std::string gz = Gzipped(text + "\x1a" + after);
  std::string bad_crc = gz;
  bad_crc[gz.size() - 8] = static_cast<char>(bad_crc[gz.size() - 8] ^ 1);
  std::string damaged = gz;
  damaged[gz.size() / 2] = static_cast<char>(damaged[gz.size() / 2] ^ 0x55);
  // Found by fuzzing: a Ctrl-Z in the text of a member damaged after it.
  const std::string found =
      std::string("\x1f\x8b\x08\x00\x5b\x03\x00", 7) + std::string(50, '\xaa') + "\x90" +
      std::string(49, '\xaa') +
      std::string(
          "\x00\x00\x00\x00\x10\x00\x00\x0d\x00\x00\x00\x4d\x1d\xad\x0d\x00\x00"
          "\x00\x24\x00\x00\x7f\xfc\x6d\xc9\x18\x74\x00\x2f\x31\x35\xff\x0d",
          33);
  struct {
    const char* what;
    std::string bytes;
    int code;  // -1: read whole
  } const logs[] = {
      {"whole", gz, -1},
      {"whole, a member after it", gz + Gzipped(after), -1},
      {"a CRC that does not match", bad_crc, kErrDeviceReadFault},
      {"damaged after the Ctrl-Z", damaged, kErrDeviceReadFault},
      {"cut short after the Ctrl-Z", gz.substr(0, gz.size() / 2), kErrDeviceReadFault},
      {"bytes after the last member", gz + "x", kErrDeviceReadFault},
      {"found by fuzzing", found, kErrDeviceReadFault},
  };
  const SearchCase searches[] = {
      {Search::kString, "K0ZZZ", {}},
      {Search::kMessageActivity, "1229", {}},
      {Search::kStationActivity, "K0ZZZ", {}},
  };
  for (const auto& log : logs) {
    WriteFileBytes("bbs.log.gz", log.bytes);
    for (const SearchCase& c : searches) {
      const Lines expected = RunOnLines(c.search, c.answer, kLog);
      for (std::size_t size : kSkipBufferSizes) {
        Lines written;
        const int code = DosCodeOf([&] {
          TextFile file = OpenLog("bbs.log.gz", size);
          SearchState state = StartSearch(c.search, c.answer);
          RunSearch(state, file, [&written](std::string_view line) { written.emplace_back(line); });
        });
        EXPECT_EQ(code, log.code) << log.what << ", search " << static_cast<int>(c.search)
                                  << ", buffer of " << size;
        if (log.code == -1) {
          EXPECT_EQ(written, expected) << log.what << ", buffer of " << size;
        }
      }
    }
  }
}

// A search that writes nothing still ends at Ctrl-Break, also where it
// passes over every line unexamined.
TEST(LogSearchTest, CtrlBreakEndsASearchThatWritesNothing) {
  ScopedTempDir dir;
  InstallBreakHandler();
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "03/15-0035MS 1229B ALL @ALLUS\r\n";
  WriteFileBytes("bbs.log", bytes);
  for (const Search search : {Search::kString, Search::kMessageActivity}) {
    TextFile log = OpenLog("bbs.log");
    SearchState state = StartSearch(search, "absent");
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_THROW(RunSearch(state, log, [](std::string_view) {}), CtrlBreak)
        << static_cast<int>(search);
  }
  ResetBreak();
}

}  // namespace
}  // namespace sysopkit
