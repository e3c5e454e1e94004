#include "common/files/printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"
#include "common/files/text_file.h"

namespace sysopkit {
namespace {

// Waits, up to a deadline, until the file holds expected; gives what it holds.
std::string WaitForFile(const std::string& path, const std::string& expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string bytes = ReadFileBytes(path);
  while (bytes != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bytes = ReadFileBytes(path);
  }
  return bytes;
}

// A stand-in spooler: a shell script of body in dir, made to be run.
std::string Spooler(const ScopedTempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.path + "/" + name;
  WriteFileBytes(path, "#!/bin/sh\n" + body + "\n", 0755);
  return path;
}

// What reaches our standard error while it lives (a file in the test's
// directory stands in for it).
struct CapturedStderr {
  CapturedStderr() : saved(dup(STDERR_FILENO)) {
    const int fd = open("stderr.seen", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStderr() { Restore(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  std::string Seen() {
    Restore();
    return ReadFileBytes("stderr.seen");
  }
  void Restore() {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
  }
  int saved;
};

// Prints text through the printer, then closes it: the first DosError
// raised on the way, if any.
std::optional<DosError> PrintJob(Printer& printer, const std::string& text) {
  try {
    OpenPrinter(printer);
    WriteToPrinter(printer, text);
    ClosePrinter(printer);
  } catch (const DosError& e) {
    return e;
  }
  return std::nullopt;
}

// Prints one line through the printer that SYSOPKIT_LPT1 names, expecting
// the job to fail with nothing of the spooler on our standard error and
// nothing of it left open; gives the error the job ended with.
std::optional<DosError> FailedPrintJob() {
  CapturedStderr err;
  Printer printer;
  std::optional<DosError> failure = PrintJob(printer, "DB0AAB > DB0ZZZ\r\n");
  EXPECT_EQ(err.Seen(), "");
  EXPECT_TRUE(failure.has_value());
  EXPECT_EQ(printer.child, -1);
  EXPECT_EQ(printer.errors.fd, -1);
  return failure;
}

TEST(PrinterTest, PrinterName) {
  struct Case {
    std::string_view name;
    bool printer;
  };
  const Case cases[] = {
      {"LPT1", true},      {"lpt1", true}, {"Lpt1", true},   {"LPT1:", true},  {"lpt1:", true},
      {"LPT2", false},     {"LPT", false}, {"LPT11", false}, {"xLPT1", false}, {"LPT1::", false},
      {"LPT1.TXT", false}, {"", false},    {":", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrinterName(c.name), c.printer) << c.name;
}

TEST(PrinterTest, FileSettingIsAppendedToAtEveryWrite) {
  ScopedTempDir dir;
  const std::string out = dir.path + "/printer.out";
  WriteFileBytes(out, "earlier\r\n");
  ScopedEnv lpt("SYSOPKIT_LPT1", out.c_str());
  Printer printer;
  OpenPrinter(printer);
  EXPECT_EQ(printer.setting, out);
  WriteToPrinter(printer, "found line\r\n");
  EXPECT_EQ(ReadFileBytes(out), "earlier\r\nfound line\r\n");
  ClosePrinter(printer);
  EXPECT_EQ(printer.fd.fd, -1);
}

TEST(PrinterTest, CommandSettingFeedsTheCommandWithoutAShell) {
  ScopedTempDir dir;
  const std::string out = dir.path + "/spool.out";
  WriteFileBytes(out, "before\n");
  // Two blanks between words, and words a shell would take apart.
  const std::string setting = "|tee  -a " + out + " ;echo";
  ScopedEnv lpt("SYSOPKIT_LPT1", setting.c_str());
  Printer printer;
  OpenPrinter(printer);
  EXPECT_EQ(printer.child, -1);  // the job starts with the first line
  WriteToPrinter(printer, "line 1\r\n");
  EXPECT_GT(printer.child, 0);
  EXPECT_EQ(WaitForFile(out, "before\nline 1\r\n"), "before\nline 1\r\n");
  WriteToPrinter(printer, "line 2\r\n");
  ClosePrinter(printer);
  EXPECT_EQ(printer.child, -1);
  EXPECT_EQ(ReadFileBytes(out), "before\nline 1\r\nline 2\r\n");
  EXPECT_EQ(ReadFileBytes(dir.path + "/;echo"), "line 1\r\nline 2\r\n");
}

TEST(PrinterTest, TextFileNamedLpt1ReachesThePrinterLineByLine) {
  ScopedTempDir dir;
  const std::string out = dir.path + "/lines.out";
  const std::string setting = "|tee " + out;
  ScopedEnv lpt("SYSOPKIT_LPT1", setting.c_str());
  TextFile file = CreateForWriting("lpt1");
  WriteLine(file, "DB0AAB > DB0ZZZ");
  EXPECT_EQ(WaitForFile(out, "DB0AAB > DB0ZZZ\r\n"), "DB0AAB > DB0ZZZ\r\n");
  WriteLine(file, "second");
  Close(file);
  EXPECT_EQ(ReadFileBytes(out), "DB0AAB > DB0ZZZ\r\nsecond\r\n");
}

TEST(PrinterTest, UnusableSettingsAreNotReady) {
  ScopedTempDir dir;
  WriteFileBytes("readonly.prn", "", 0444);
  const std::string read_only = dir.path + "/readonly.prn";
  const char* settings[] = {"/nonexistent-dir/lp",
                            "/dev/sysopkit-no-such-printer",
                            "|sysopkit-no-such-command",
                            "|",
                            "|   ",
                            read_only.c_str()};
  for (const char* setting : settings) {
    ScopedEnv lpt("SYSOPKIT_LPT1", setting);
    Printer printer;
    EXPECT_EQ(DosCodeOf([&] { OpenPrinter(printer); }), 152) << setting;
    EXPECT_EQ(printer.fd.fd, -1) << setting;
    EXPECT_EQ(DosCodeOf([] { CreateForWriting("LPT1:"); }), 152) << setting;
  }
  EXPECT_FALSE(FileExists("/dev/sysopkit-no-such-printer"));
}

TEST(PrinterTest, DefaultIsDevLp0) {
  ScopedEnv unset("SYSOPKIT_LPT1", nullptr);
  struct stat st {};
  if (stat("/dev/lp0", &st) == 0) GTEST_SKIP() << "a real printer is attached";
  Printer printer;
  EXPECT_EQ(DosCodeOf([&] { OpenPrinter(printer); }), 152);
  EXPECT_EQ(printer.setting, "/dev/lp0");
}

TEST(PrinterTest, CommandThatEndedGivesAWriteFault) {
  ScopedEnv lpt("SYSOPKIT_LPT1", "|true");
  Printer printer;
  OpenPrinter(printer);
  // More than a pipe holds: the write must meet the closed end.
  const std::string page(1 << 20, 'p');
  EXPECT_EQ(DosCodeOf([&] { WriteToPrinter(printer, page); }), 160);
  ClosePrinter(printer);
}

// A spooler that fails, at once or after it has read the job, ended or
// killed, ends the job with a device write fault whose reason is the first
// line it said (or its status, or the signal that ended it, when it said
// nothing); what it says never
// reaches our standard error.
TEST(PrinterTest, FailingCommandIsAWriteFaultWithItsFirstLine) {
  ScopedTempDir dir;
  const std::string flood =
      "i=0; while [ $i -lt 2000 ]; do echo 'more and more of the same' >&2; "
      "i=$((i+1)); done";
  struct Case {
    std::string name;
    std::string body;
    std::string reason;
  } const cases[] = {
      {"at-once", "echo 'lp: Error - No default destination.' >&2; echo 'second line' >&2; exit 1",
       "lp: Error - No default destination."},
      {"after-reading", "cat >/dev/null; echo 'lpr: out of paper' >&2; exit 2",
       "lpr: out of paper"},
      {"empty-lines-first", "cat >/dev/null; printf '\\n\\r\\nqueue gone\\r\\nrest\\n' >&2; exit 1",
       "queue gone"},
      {"silent", "cat >/dev/null; exit 3", "the printer command ended with exit status 3"},
      {"killed", "kill -9 $$", "the printer command ended by signal 9 (KILL)"},
      {"exits-137", "cat >/dev/null; exit 137", "the printer command ended with exit status 137"},
      {"flood", "echo 'lp: first of many' >&2; " + flood + "; exit 1", "lp: first of many"},
      {"control-codes", "printf 'lp: \\033[2Jcleared\\n' >&2; exit 1", "lp: \x1b[2Jcleared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string setting = "|" + Spooler(dir, c.name, c.body);
    ScopedEnv lpt("SYSOPKIT_LPT1", setting.c_str());
    const std::optional<DosError> failure = FailedPrintJob();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 160);
    EXPECT_EQ(failure->file, "LPT1");
    EXPECT_EQ(failure->reason, c.reason);
  }
}

// A spooler that ends well may say what it likes: nothing of it is shown
// and the job is done.
TEST(PrinterTest, CommandThatSucceedsKeepsItsWordsToItself) {
  ScopedTempDir dir;
  const std::string out = dir.path + "/job.out";
  const std::string setting =
      "|" + Spooler(dir, "lp", "cat > '" + out + "'; echo 'request id is lp-1 (1 file(s))' >&2");
  ScopedEnv lpt("SYSOPKIT_LPT1", setting.c_str());
  CapturedStderr err;
  Printer printer;
  EXPECT_FALSE(PrintJob(printer, "line\r\n").has_value());
  EXPECT_EQ(err.Seen(), "");
  EXPECT_EQ(ReadFileBytes(out), "line\r\n");
}

// Opening and closing the printer with nothing written starts no job, as
// a text file named LPT1 closed with no line does not.
TEST(PrinterTest, NoJobWithoutAFirstLine) {
  ScopedTempDir dir;
  const std::string started = dir.path + "/started";
  const std::string setting = "|" + Spooler(dir, "lp", "touch '" + started + "'; cat >/dev/null");
  ScopedEnv lpt("SYSOPKIT_LPT1", setting.c_str());
  Printer printer;
  OpenPrinter(printer);
  EXPECT_EQ(printer.child, -1);
  ClosePrinter(printer);
  TextFile file = CreateForWriting("LPT1");
  Close(file);
  EXPECT_FALSE(FileExists(started));
  // And a file whose job starts and fails says so when it is closed.
  const std::string failing =
      "|" + Spooler(dir, "bad", "cat >/dev/null; echo 'no queue' >&2; exit 1");
  ScopedEnv bad("SYSOPKIT_LPT1", failing.c_str());
  TextFile job = CreateForWriting("lpt1");
  WriteLine(job, "a line");
  try {
    Close(job);
    ADD_FAILURE() << "the failed job was not reported";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code, 160);
    EXPECT_EQ(e.reason, "no queue");
  }
}

// The real spooler of Debian, with no print server to reach and no default
// queue, fails as a sysop's machine without a printer set up does.
TEST(PrinterTest, RealLpWithoutADefaultDestination) {
  if (access("/usr/bin/lp", X_OK) != 0) GTEST_SKIP() << "cups-client's lp is not installed";
  ScopedTempDir dir;
  ScopedEnv server("CUPS_SERVER", (dir.path + "/no-print-server.sock").c_str());
  ScopedEnv home("HOME", dir.path.c_str());
  ScopedEnv lpdest("LPDEST", nullptr);
  ScopedEnv printer_env("PRINTER", nullptr);
  ScopedEnv lpt("SYSOPKIT_LPT1", "|lp");
  const std::optional<DosError> failure = FailedPrintJob();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, 160);
  EXPECT_EQ(failure->reason, "lp: Error - No default destination.");
}

}  // namespace
}  // namespace sysopkit
