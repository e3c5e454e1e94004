#include "loginq/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/ctrl_break.h"
#include "common/sys_calls.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

using Lines = std::vector<std::string>;

// The buffer sizes a log is read with: lines and line ends fall across the
// buffer's end at every place.
constexpr std::size_t kBufferSizes[] = {1, 2, 3, 4, 7, 16, 300, kLogBufferSize};

Lines ReadAll(const std::string& name, std::size_t buffer_size) {
  LogReader log = OpenLog(name, buffer_size);
  Lines lines;
  std::string_view line;
  while (NextLogLine(log, line)) lines.emplace_back(line);
  EXPECT_FALSE(NextLogLine(log, line)) << "a line after the end";
  return lines;
}

// The lines that contain needle, read with SkipToCandidate before each line.
Lines ReadSkipping(const std::string& name, std::size_t buffer_size, std::string_view needle) {
  LogReader log = OpenLog(name, buffer_size);
  Lines lines;
  std::string_view line;
  for (;;) {
    SkipToCandidate(log, needle);
    if (!NextLogLine(log, line)) break;
    if (line.find(needle) != std::string_view::npos) lines.emplace_back(line);
  }
  return lines;
}

Lines Containing(const Lines& lines, std::string_view needle) {
  Lines found;
  for (const std::string& line : lines) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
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
  };
}

TEST(LogReaderTest, GivesEachLineAsTheBbsWroteIt) {
  ScopedTempDir dir;
  for (const LogCase& c : LogCases()) {
    WriteFileBytes("bbs.log", c.bytes);
    for (std::size_t size : kBufferSizes) {
      EXPECT_EQ(ReadAll("bbs.log", size), c.lines)
          << "log \"" << c.bytes << "\" read with a buffer of " << size;
    }
  }
}

TEST(LogReaderTest, ReadsAFifoOnceThroughToItsEnd) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("bbs.fifo", 0600), 0);
  std::thread writer([] { WriteFileBytes("bbs.fifo", "one\r\ntwo\r\nthree"); });
  EXPECT_EQ(ReadAll("bbs.fifo", kLogBufferSize), (Lines{"one", "two", "three"}));
  writer.join();
}

// Before a read of a FIFO waits for its writer the reader says so (the
// screen is drawn then); a log that has its bytes ready never waits.
TEST(LogReaderTest, SaysWhenAReadWillWaitForTheWriter) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("bbs.fifo", 0600), 0);
  const int writer = open("bbs.fifo", O_RDWR);  // a writer before the log is opened
  ASSERT_GE(writer, 0);
  LogReader log = OpenLog("bbs.fifo");
  int waits = 0;
  log.before_wait = [&] {
    ++waits;
    ASSERT_EQ(write(writer, "one\r\n", 5), 5);
    close(writer);
  };
  Lines lines;
  std::string_view line;
  while (NextLogLine(log, line)) lines.emplace_back(line);
  EXPECT_EQ(lines, Lines{"one"});
  EXPECT_EQ(waits, 1);

  WriteFileBytes("bbs.log", "one\r\n");
  LogReader file = OpenLog("bbs.log");
  file.before_wait = [&] { ++waits; };
  while (NextLogLine(file, line)) {
  }
  EXPECT_EQ(waits, 1);
}

TEST(LogReaderTest, OpeningFailsWithTheDosNumber) {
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

TEST(LogReaderTest, AFailedReadEndsWithTheDosNumber) {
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
    LogReader log = OpenLog("bbs.log");
    SysCalls calls = HostSysCalls();
    calls.read = c.read;
    ScopedSysCalls failing(calls);
    std::string_view line;
    EXPECT_EQ(DosCodeOf([&] { NextLogLine(log, line); }), c.code);
  }
}

// Ctrl-Break pressed before or while the log is read ends the reading.
TEST(LogReaderTest, CtrlBreakEndsTheReading) {
  ScopedTempDir dir;
  InstallBreakHandler();
  WriteFileBytes("bbs.log", std::string(100, 'a') + "\r\n" + std::string(100, 'b'));
  LogReader log = OpenLog("bbs.log", 16);
  std::string_view line;
  ASSERT_TRUE(NextLogLine(log, line));
  ASSERT_EQ(raise(SIGINT), 0);
  bool broke = false;
  try {
    NextLogLine(log, line);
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

TEST(LogReaderTest, SkippingGivesTheSameLinesThatHoldTheText) {
  ScopedTempDir dir;
  WriteFileBytes("bbs.log", MixedLog());
  const Lines all = ReadAll("bbs.log", kLogBufferSize);
  ASSERT_GT(all.size(), 500u);
  for (std::string_view needle : {"K0ZZZ", "Z", "ab", "MF 1229", "k0zzz", "absent", "\n"}) {
    const Lines expected = Containing(all, needle);
    if (needle != "absent") {
      EXPECT_FALSE(expected.empty()) << needle;
    }
    for (std::size_t size : kBufferSizes) {
      EXPECT_EQ(ReadSkipping("bbs.log", size, needle), expected)
          << "needle \"" << needle << "\", buffer of " << size;
    }
  }
}

}  // namespace
}  // namespace sysopkit
