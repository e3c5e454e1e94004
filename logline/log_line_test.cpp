#include "logline/log_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/signals/ctrl_break.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using namespace std::string_literals;

// A line of dots with text placed so that its first byte is at column.
std::string Put(std::size_t column, std::string_view text) {
  return std::string(column - 1, '.') + std::string(text);
}

struct Kinds {
  bool visit_start = false;
  bool visit_end = false;
  bool file_activity = false;
  bool upload = false;
  bool kt = false;
  bool mf = false;
  bool t_mark = false;
  bool sysop = false;
};

struct KindCase {
  const char* what;
  std::string line;
  Kinds kinds;
};

Kinds Only(bool Kinds::*flag) {
  Kinds k;
  k.*flag = true;
  return k;
}

TEST(LogLineTest, LineTests) {
  Kinds mf_with_mark;
  mf_with_mark.mf = true;
  mf_with_mark.t_mark = true;
  Kinds upload;
  upload.file_activity = true;
  upload.upload = true;
  Kinds visit_and_sysop;
  visit_and_sysop.visit_start = true;
  visit_and_sysop.sysop = true;

  const std::vector<KindCase> cases = {
      {"empty line", "", {}},
      {"ten bytes reach no column test", "03/15-0034", {}},
      {"short line holds the sysop marker", "***", Only(&Kinds::sysop)},
      {"visit start", "03/15-0034C2 K0ZZZ  forward in, port 2", Only(&Kinds::visit_start)},
      {"visit start of exactly 11 bytes", "03/15-0034C", Only(&Kinds::visit_start)},
      {"sysop's visit", "03/15-2300C0 ***", visit_and_sysop},
      {"visit end", "03/15-0038X2 K0ZZZ  4 min, 3 in 1 out", Only(&Kinds::visit_end)},
      {"an earlier X spoils the visit end", "0X/15-0038X2 K0ZZZ", {}},
      {"a later X does not", "03/15-0038X2 XRAY", Only(&Kinds::visit_end)},
      {"file activity", "03/15-0617FW \\FILES\\", Only(&Kinds::file_activity)},
      {"an earlier F spoils file activity", "0F/15-0617FW \\FILES\\", {}},
      {"upload", "03/15-0743FU \\FILES\\UPLOAD\\NODES.LST 2314 bytes", upload},
      {"upload looks at its columns only", "F3/15-0743FU \\FILES\\", Only(&Kinds::upload)},
      {"F in column 11 of an 11-byte line is no upload", "03/15-0743F",
       Only(&Kinds::file_activity)},
      {"KT line", "03/15-0934MKT 1231 delivered by phone", Only(&Kinds::kt)},
      {"KT line of exactly 13 bytes", "03/15-0934MKT", Only(&Kinds::kt)},
      {"an earlier KT spoils the KT line", "KT/15-0934MKT 1231", {}},
      {"KT in columns 11 and 12 is no KT line", "03/15-0934KTT 1231", {}},
      {"MF line with its T mark", "03/15-0806MF 1232T NTSCA @NTSCA", mf_with_mark},
      {"MF line of exactly 12 bytes", "03/15-0806MF", Only(&Kinds::mf)},
      {"an earlier MF spoils the MF line", "MF/15-0806MF 1232B ALL @ALLUS", {}},
      {"MF in columns 12 and 13 is no MF line", "03/15-0806SMF 1232B ALL @ALLUS", {}},
      {"T mark with k = 16", "03/15-0806MS 123T 4567890", Only(&Kinds::t_mark)},
      {"T mark with k = 17", "03/15-0806MS 1234T 567890", Only(&Kinds::t_mark)},
      {"T mark with k = 18", "03/15-0806MS 12345T 67890", Only(&Kinds::t_mark)},
      {"a mark with its digit in column 15 does not count", "03/15-0806MS 12T 34567890", {}},
      {"a mark with its digit in column 19 does not count", "03/15-0806MS 123456T 7890", {}},
      {"no T mark in 21 bytes", "03/15-0806MS 1234T 56", {}},
      {"a T mark in 22 bytes", "03/15-0806MS 1234T 567", Only(&Kinds::t_mark)},
      {"the T mark needs a digit", "03/15-0806MS 123AT 5678", {}},
      {"the T mark needs a blank after the T", "03/15-0806MS 1234TX5678", {}},
      {"sysop marker anywhere", Put(200, "***"), Only(&Kinds::sysop)},
      {"two stars are no marker", "03/15-0034C2 ** K0ZZZ", Only(&Kinds::visit_start)},
      {"lower-case codes match nothing", "03/15-0806mf 1234t 5678 kt x f c", {}},
      {"lower-case visit start", "03/15-0034c2 K0ZZZ", {}},
      {"lower-case KT", "03/15-0934Mkt 1231", {}},
      {"lower-case upload", "03/15-0743fu \\FILES\\", {}},
      {"a NUL counts as a byte of its column", "03/15-0034\0C2 K0ZZZ"s, {}},
      {"NUL bytes before the code", "\0\0\0\0\0\0\0\0\0\0C2 K0ZZZ"s, Only(&Kinds::visit_start)},
      {"high bytes and control codes are plain bytes", "\xff\x1b[2J\r\n\x80\x90\xa0X2 K0ZZZ",
       Only(&Kinds::visit_end)},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsVisitStart(c.line), c.kinds.visit_start);
    EXPECT_EQ(IsVisitEnd(c.line), c.kinds.visit_end);
    EXPECT_EQ(IsFileActivity(c.line), c.kinds.file_activity);
    EXPECT_EQ(IsUpload(c.line), c.kinds.upload);
    EXPECT_EQ(IsKtLine(c.line), c.kinds.kt);
    EXPECT_EQ(IsMfLine(c.line), c.kinds.mf);
    EXPECT_EQ(HasTMark(c.line), c.kinds.t_mark);
    EXPECT_EQ(HasSysopMark(c.line), c.kinds.sysop);
  }
}

TEST(LogLineTest, NamesStation) {
  struct Case {
    std::string line;
    std::string callsign;
    bool names;
  };
  const std::vector<Case> cases = {
      {"03/15-1016MF 1237T NTSCA @NTSCA V:N6ABC", "N6ABC", true},
      {"03/15-1016MF 1237T NTSCA @NTSCA V:N6ABC", "N6AB", true},     // a longer call matches
      {"03/15-1016MF 1237T NTSCA @NTSCA V:N6ABC", "N6ABCD", false},  // the line ends first
      {"03/15-1016MF 1237T NTSCA @NTSCA V:N6ABC", "n6abc", false},
      {"03/15-1016MF 1237T v:N6ABC", "N6ABC", false},
      {"03/15-1016MF 1237T V: N6ABC", "N6ABC", false},
      {"V:K0ZZZ V:N6ABC", "N6ABC", true},  // not only the first "V:" counts
      {"V:N6ABC", "N6ABC", true},
      {"N6ABC", "N6ABC", false},
      {"V:", "N6ABC", false},
      {"x V:y", "", true},
      {"x V y", "", false},
      {"", "", false},
      {"\0V:\0W1AW"s, "\0W1AW"s, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesStation(c.line, c.callsign), c.names) << c.line << " / " << c.callsign;
  }
}

struct FieldCase {
  std::string line;
  std::string field;
};

TEST(LogLineTest, CallsignField) {
  const std::vector<FieldCase> cases = {
      {"", ""},
      {"03/15-0034C2", ""},     // shorter than 14
      {"03/15-0034C2 ", ""},    // exactly 13
      {"03/15-0034C2 K", "K"},  // the line ends in the field
      {"03/15-0034C2 W1AW", "W1AW"},
      {"03/15-0034C2 K0ZZZ  forward in, port 2", "K0ZZZ"},
      {"03/15-0740C1 KB1ABC ", "KB1ABC"},
      {"03/15-0740C1 KB1ABCDEF", "KB1ABC"},  // six at most
      {"03/15-0740C1 K1A BC", "K1A"},
      {"03/15-0740C1 AB CDE", "AB"},      // a blank at position 3 leaves the first two
      {"03/15-0740C1 A BCDE", "A BCDE"},  // a blank at position 2 stays
      {"03/15-0740C1    XYZ", "  "},      // positions 1 and 2 stay, blank or not
      {"03/15-0740C1  X YZ", " X"},
      {"03/15-2300C0 ***  sysop", "***"},
      {"03/15-0740C1 K\0\0Z  "s, "K\0\0Z"s},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(CallsignField(c.line), c.field) << "[" << c.line << "]";
  }
}

TEST(LogLineTest, MessageNumberField) {
  const std::vector<FieldCase> cases = {
      {"", ""},
      {"12345678", "12345"},  // no blank: from column 1
      {"AB3X5", "AB3"},
      {"ABCDE", "AB"},
      {"AB", "AB"},
      {"03/15-0035MS 1229B ALL @ALLUS", "1229"},
      {"03/15-0035MS 1229 ALL", "1229"},
      {"03/15-0035MS 12345678", "12345"},
      {"03/15-0035MS 123", "123"},
      {"03/15-0035MS 12", "12"},
      {"03/15-0035MS 7 ALL", "7 "},  // with one digit, the byte after it stays
      {"03/15-0035MS 7X ALL", "7X"},
      {"03/15-0035MS 7", "7"},
      {"03/15-0001SY Log opened", "Lo"},
      {"03/15-0035MS", "03"},  // no blank; "/" ends it
      {"03/15-0035MS ", ""},   // the only blank is the last byte
      {"MS  12 x", " 12"},     // only the first blank counts
      {" 123 ", "123"},
      {"MS 12\x00"
       "45"s,
       "12"},
      {"MS \xff\xfe"
       "345"s,
       "\xff\xfe"
       "345"},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(MessageNumberField(c.line), c.field) << "[" << c.line << "]";
  }
}

TEST(LogLineTest, ReadLogLineCutsAndSkipsTheRest) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string long_line = std::string(254, 'a') + "bc" + std::string(5000, 'd');
  const std::vector<Case> cases = {
      {"empty log", "", {}},
      {"no line end after the last line", "one\r\ntwo", {"one", "two"}},
      {"lone LF and lone CR", "a\nb\rc\r\n", {"a\nb", "c"}},
      {"NUL bytes stay", "a\0b\r\n"s, {"a\0b"s}},
      {"a long line keeps 255 bytes, the next line follows",
       long_line + "\r\nnext\r\n",
       {std::string(254, 'a') + "b", "next"}},
      {"an empty line after a long one",
       long_line + "\r\n\r\nx",
       {std::string(254, 'a') + "b", "", "x"}},
      {"Ctrl-Z ends the log", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("log", c.bytes);
    TextFile log = OpenForReading("log");
    std::vector<std::string> lines;
    while (!IsEof(log)) lines.push_back(ReadLogLine(log));
    EXPECT_EQ(lines, c.lines) << c.what;
    // As views, a line across the buffer's end in one string.
    TextFile again = OpenForReading("log");
    std::vector<std::string> reused;
    for (std::string spill = "left over"; !IsEof(again);) {
      reused.emplace_back(ReadLogLine(again, spill));
    }
    EXPECT_EQ(reused, c.lines) << c.what;
  }
}

using Lines = std::vector<std::string>;

// The buffer sizes a log is read with: lines and line ends fall across the
// buffer's end at every place.
constexpr std::size_t kBufferSizes[] = {1, 2, 3, 4, 7, 16, 300, kTextBufferSize};

Lines ReadAll(const std::string& name, std::size_t buffer_size) {
  TextFile log = OpenLog(name, buffer_size);
  Lines lines;
  std::string spill;
  while (!IsEof(log)) lines.emplace_back(ReadLogLine(log, spill));
  EXPECT_EQ(ReadLogLine(log, spill), "") << "a line after the end";
  EXPECT_TRUE(IsEof(log));
  return lines;
}

struct LogCase {
  std::string bytes;
  Lines lines;
};

std::vector<LogCase> LogCases() {
  const std::string long_line = std::string(254, 'a') + "bcd";  // 257 bytes
  return {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"abc\r", {"abc"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},        // a lone CR ends a line
      {"a\nb\r\n", {"a\nb"}},      // a lone LF is a byte of the line
      {"a\r\n\nb", {"a", "\nb"}},  // only one LF belongs to the CR
      {"a\r\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\n", {"\n"}},
      {"a\r\n\x1A b\r\n", {"a"}},  // Ctrl-Z ends the log
      {"ab\x1A cd", {"ab"}},
      {"\x1A", {}},
      {"ab\r\x1A\n", {"ab"}},
      {std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
      {"\x80\xff\x7f\r\n", {"\x80\xff\x7f"}},
      {long_line + "\r\nnext", {long_line.substr(0, kLogLineMax), "next"}},
      {long_line, {long_line.substr(0, kLogLineMax)}},
      {std::string(255, 'x') + "\r\n", {std::string(255, 'x')}},
      {std::string(2000, 'y') + "\r\n\r\n", {std::string(255, 'y'), ""}},
      // The first byte of gzip's magic without its second: a plain log.
      {"\x1f", {"\x1f"}},
      {"\x1f"
       "abc\r\n",
       {"\x1f"
        "abc"}},
      {"\x1f\x1f\x8b\r\n", {"\x1f\x1f\x8b"}},
      {"\x8b\x1f\r\n", {"\x8b\x1f"}},
  };
}

TEST(LogReadTest, GivesEachLineAsTheBbsWroteIt) {
  ScopedTempDir dir;
  for (const LogCase& c : LogCases()) {
    WriteFileBytes("bbs.log", c.bytes);
    for (std::size_t size : kBufferSizes) {
      EXPECT_EQ(ReadAll("bbs.log", size), c.lines)
          << "log \"" << c.bytes << "\" read with a buffer of " << size;
    }
  }
}

// A log compressed by gzip, whatever its name, gives the lines of the plain
// log, read with every buffer size.
TEST(LogReadTest, AGzipLogGivesTheLinesOfThePlainLog) {
  ScopedTempDir dir;
  for (const LogCase& c : LogCases()) {
    WriteFileBytes("bbs.log", Gzipped(c.bytes));
    for (std::size_t size : kBufferSizes) {
      EXPECT_EQ(ReadAll("bbs.log", size), c.lines)
          << "log \"" << c.bytes << "\" compressed, read with a buffer of " << size;
    }
  }
}

// A log of many blocks, compressed: the same lines as the plain log; so are
// members one after the other (cat of .gz files), an empty one among them.
TEST(LogReadTest, AGzipLogOfManyBlocksAndMembersReadsWhole) {
  ScopedTempDir dir;
  const std::string plain = NumberedLines(40000, "03/15-0930C1 KB0TFC traffic");
  ASSERT_GT(plain.size(), 8 * kTextBufferSize);
  WriteFileBytes("bbs.log", plain);
  const Lines expected = ReadAll("bbs.log", kTextBufferSize);
  ASSERT_EQ(expected.size(), 40000u);
  WriteFileBytes("bbs.log.2.gz", Gzipped(plain));
  for (std::size_t size : {std::size_t{300}, std::size_t{4096}, kTextBufferSize}) {
    EXPECT_EQ(ReadAll("bbs.log.2.gz", size), expected) << size;
  }
  const std::size_t half = plain.size() / 2 + 7;  // a cut inside a line
  WriteFileBytes("bbs.log.2.gz",
                 Gzipped(plain.substr(0, half)) + Gzipped("") + Gzipped(plain.substr(half)));
  for (std::size_t size : {std::size_t{1}, std::size_t{300}, kTextBufferSize}) {
    EXPECT_EQ(ReadAll("bbs.log.2.gz", size), expected) << size;
  }
  WriteFileBytes("two.gz", Gzipped("a\r\nb") + Gzipped("c\r\nd\r\n"));
  EXPECT_EQ(ReadAll("two.gz", kTextBufferSize), (Lines{"a", "bc", "d"}));
  // A Ctrl-Z ends the text in the first member: the blocks and the member
  // after it give no line.
  WriteFileBytes("ended.gz", Gzipped("a\r\nb\x1a" + plain) + Gzipped(plain));
  for (std::size_t size : {std::size_t{1}, std::size_t{300}, kTextBufferSize}) {
    EXPECT_EQ(ReadAll("ended.gz", size), (Lines{"a", "b"})) << size;
  }
}

// Reads the log through to its end; the DOS number of the failure, -1 for
// none.
int CodeOfReadingAll(const std::string& name, std::size_t buffer_size) {
  return DosCodeOf([&] {
    TextFile log = OpenLog(name, buffer_size);
    std::string spill;
    while (!IsEof(log)) ReadLogLine(log, spill);
  });
}

// A compressed log that is damaged or cut short never reads as a whole log:
// reading it fails with 161, a device read fault.
TEST(LogReadTest, ADamagedOrTruncatedGzipLogIsAReadFault) {
  ScopedTempDir dir;
  const std::string plain = NumberedLines(5000, "03/15-0931MR 1231T NTSMN @NTSMN");
  const std::string gz = Gzipped(plain);
  ASSERT_GT(gz.size(), 100u);
  // The log's text ended by a Ctrl-Z near its start: the lines stop there,
  // the compressed data and its check go on to the end of the member.
  const std::string ended =
      Gzipped(NumberedLines(50, "03/15-0932MS 1232 ALL @ALLUS") + "\x1a" + plain);
  auto flipped_in = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
  };
  auto flipped = [&](std::size_t at) { return flipped_in(gz, at); };
  struct {
    const char* what;
    std::string bytes;
  } const cases[] = {
      {"the magic alone", gz.substr(0, 2)},
      {"cut in the header", gz.substr(0, 6)},
      {"cut in the data", gz.substr(0, gz.size() / 2)},
      {"cut in the trailer", gz.substr(0, gz.size() - 3)},
      {"the trailer missing", gz.substr(0, gz.size() - 8)},
      {"a CRC that does not match", flipped(gz.size() - 8)},
      {"a length that does not match", flipped(gz.size() - 1)},
      {"damaged data", flipped(gz.size() / 2)},
      {"an unknown method", flipped(2)},
      {"a second member cut short", gz + gz.substr(0, 20)},
      {"bytes after the last member", gz + "trailing\r\n"},
      {"a Ctrl-Z in the text, a CRC that does not match", flipped_in(ended, ended.size() - 8)},
      {"a Ctrl-Z in the text, a length that does not match", flipped_in(ended, ended.size() - 1)},
      {"a Ctrl-Z in the text, damaged data after it", flipped_in(ended, ended.size() / 2)},
      {"a Ctrl-Z in the text, cut short after it", ended.substr(0, ended.size() / 2)},
      {"a Ctrl-Z in the text, a second member damaged", ended + flipped(gz.size() / 2)},
      {"a Ctrl-Z in the text, bytes after the last member", ended + "trailing\r\n"},
  };
  for (const auto& c : cases) {
    WriteFileBytes("bbs.log.gz", c.bytes);
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{300}, kTextBufferSize}) {
      EXPECT_EQ(CodeOfReadingAll("bbs.log.gz", size), 161) << c.what << ", buffer " << size;
    }
  }
  for (const std::string& whole : {gz, ended, ended + gz}) {
    WriteFileBytes("bbs.log.gz", whole);
    for (std::size_t size : {std::size_t{1}, kTextBufferSize}) {
      EXPECT_EQ(CodeOfReadingAll("bbs.log.gz", size), -1) << whole.size() << ", buffer " << size;
    }
  }
}

// The magic is told from the first bytes read, so a FIFO reads compressed or
// plain, also when its first read gives the first byte alone.
TEST(LogReadTest, AFifoReadsCompressedOrPlainWhenTheMagicComesApart) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("bbs.fifo", 0600), 0);
  const std::string plain = "one\r\ntwo\r\nthree";
  for (const std::string& bytes : {Gzipped(plain), "\x1f" + plain}) {
    const int writer = open("bbs.fifo", O_RDWR);  // a writer before the log is opened
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, bytes.data(), 1), 1);
    TextFile log = OpenLog("bbs.fifo");
    // The rest comes when the reader waits for it, after the first byte.
    log.before_wait = [&] {
      ASSERT_EQ(write(writer, bytes.data() + 1, bytes.size() - 1),
                static_cast<ssize_t>(bytes.size() - 1));
      close(writer);
    };
    Lines lines;
    std::string spill;
    while (!IsEof(log)) lines.emplace_back(ReadLogLine(log, spill));
    EXPECT_EQ(lines, bytes[1] == '\x8b' ? (Lines{"one", "two", "three"})
                                        : (Lines{"\x1f"
                                                 "one",
                                                 "two", "three"}));
  }
}

TEST(LogReadTest, ReadsAFifoOnceThroughToItsEnd) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("bbs.fifo", 0600), 0);
  std::thread writer([] { WriteFileBytes("bbs.fifo", "one\r\ntwo\r\nthree"); });
  EXPECT_EQ(ReadAll("bbs.fifo", kTextBufferSize), (Lines{"one", "two", "three"}));
  writer.join();
}

// Before a read of a FIFO waits for its writer the reader says so (the
// screen is drawn then); a log that has its bytes ready never waits.
TEST(LogReadTest, SaysWhenAReadWillWaitForTheWriter) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("bbs.fifo", 0600), 0);
  const int writer = open("bbs.fifo", O_RDWR);  // a writer before the log is opened
  ASSERT_GE(writer, 0);
  TextFile log = OpenLog("bbs.fifo");
  int waits = 0;
  log.before_wait = [&] {
    ++waits;
    ASSERT_EQ(write(writer, "one\r\n", 5), 5);
    close(writer);
  };
  Lines lines;
  std::string spill;
  while (!IsEof(log)) lines.emplace_back(ReadLogLine(log, spill));
  EXPECT_EQ(lines, Lines{"one"});
  EXPECT_EQ(waits, 1);

  WriteFileBytes("bbs.log", "one\r\n");
  TextFile file = OpenLog("bbs.log");
  file.before_wait = [&] { ++waits; };
  while (!IsEof(file)) ReadLogLine(file, spill);
  EXPECT_EQ(waits, 1);
}

TEST(LogReadTest, OpeningFailsWithTheDosNumber) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("logs", 0700), 0);
  struct {
    const char* name;
    int code;
  } const cases[] = {
      {"missing.log", 2},   {"", 2},  // an empty answer names no file
      {"nodir/bbs.log", 3}, {"logs", 5}, {"LPT1", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosCodeOf([&] { OpenLog(c.name); }), c.code) << c.name;
  }
}

TEST(LogReadTest, AFailedReadEndsWithTheDosNumber) {
  ScopedTempDir dir;
  WriteFileBytes("bbs.log", "one\r\ntwo\r\n");
  struct {
    ssize_t (*read)(int, void*, size_t);
    int code;
  } const cases[] = {
      {[](int, void*, size_t) -> ssize_t {
         errno = EIO;
         return -1;
       },
       161},
      {[](int, void*, size_t) -> ssize_t {
         errno = EISDIR;
         return -1;
       },
       5},
  };
  for (const auto& c : cases) {
    TextFile log = OpenLog("bbs.log");
    SysCalls calls = HostSysCalls();
    calls.read = c.read;
    ScopedSysCalls failing(calls);
    std::string spill;
    EXPECT_EQ(DosCodeOf([&] { ReadLogLine(log, spill); }), c.code);
  }
}

// Ctrl-Break pressed before or while the log is read ends the reading: a
// line over many blocks, or the open.
TEST(LogReadTest, CtrlBreakEndsTheReading) {
  ScopedTempDir dir;
  InstallBreakHandler();
  WriteFileBytes("bbs.log", std::string(100, 'a') + "\r\n" + std::string(100, 'b'));
  TextFile log = OpenLog("bbs.log", 16);
  std::string spill;
  ASSERT_EQ(ReadLogLine(log, spill), std::string(100, 'a'));
  ASSERT_EQ(raise(SIGINT), 0);
  bool broke = false;
  try {
    ReadLogLine(log, spill);
  } catch (const CtrlBreak&) {
    broke = true;
  }
  EXPECT_TRUE(broke);
  ASSERT_EQ(raise(SIGINT), 0);
  broke = false;
  try {
    OpenLog("bbs.log");
  } catch (const CtrlBreak&) {
    broke = true;
  }
  EXPECT_TRUE(broke);
  ResetBreak();
}

}  // namespace
}  // namespace sysopkit
