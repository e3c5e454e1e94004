/*
 * Drives the printer through its setting: a file, a command fed by a pipe, and settings that
 * cannot be opened. Each test sets SYSOPKIT_LPT1 before it opens, since the setting is read at
 * every open. Commands run as separate processes, so their output is polled for while they run and
 * read directly once the close has waited for them.
 */
#include "common/printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "common/dos_error.h"
#include "common/test_dir.h"
#include "common/text_file.h"

namespace sysopkit {
namespace {

// Waits, up to a deadline, until the file holds expected; gives what it holds.
std::string WaitForFile(const std::string& path, const std::string& expected) {
  // A steady clock, so that a change of the system time cannot stretch or cut the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string bytes = ReadFileBytes(path);
  while (bytes != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bytes = ReadFileBytes(path);
  }
  // On a timeout this is the last content read, so the caller's comparison shows what was there.
  return bytes;
}

// One trailing colon is dropped before the comparison, so "LPT1:" matches, while "LPT1::" still
// ends in a colon and ":" becomes empty.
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
  // Read before the close, which shows that the write was not held back in a buffer.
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
  EXPECT_GT(printer.child, 0);
  WriteToPrinter(printer, "line 1\r\n");
  // tee writes in its own time, so the file may lag behind the write.
  EXPECT_EQ(WaitForFile(out, "before\nline 1\r\n"), "before\nline 1\r\n");
  WriteToPrinter(printer, "line 2\r\n");
  ClosePrinter(printer);
  EXPECT_EQ(printer.child, -1);
  // No polling here: ClosePrinter ended tee's input and waited for it to exit.
  EXPECT_EQ(ReadFileBytes(out), "before\nline 1\r\nline 2\r\n");
  // Without a shell ";echo" is just tee's second file name, created in the current directory; it
  // lacks the "before" line because it is new.
  EXPECT_EQ(ReadFileBytes(dir.path + "/;echo"), "line 1\r\nline 2\r\n");
}

TEST(PrinterTest, TextFileNamedLpt1ReachesThePrinterLineByLine) {
  ScopedTempDir dir;
  const std::string out = dir.path + "/lines.out";
  const std::string setting = "|tee " + out;
  ScopedEnv lpt("SYSOPKIT_LPT1", setting.c_str());
  TextFile file = CreateForWriting("lpt1");
  WriteLine(file, "DB0AAB > DB0ZZZ");
  // The first line must arrive while the file is still open and before the second is written.
  EXPECT_EQ(WaitForFile(out, "DB0AAB > DB0ZZZ\r\n"), "DB0AAB > DB0ZZZ\r\n");
  WriteLine(file, "second");
  Close(file);
  EXPECT_EQ(ReadFileBytes(out), "DB0AAB > DB0ZZZ\r\nsecond\r\n");
}

TEST(PrinterTest, UnusableSettingsAreNotReady) {
  ScopedTempDir dir;
  WriteFileBytes("readonly.prn", "", 0444);
  const std::string read_only = dir.path + "/readonly.prn";
  // In turn: a missing directory, a device that must not be created, an unknown command, two
  // commands without a word, and a file whose mode is read-only.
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
    // The descriptor is handed to the printer only after a successful open, so a failure leaves it
    // at -1.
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
  // The setting is stored before the open is tried, so it can be read even after the failure.
  EXPECT_EQ(printer.setting, "/dev/lp0");
}

TEST(PrinterTest, CommandThatEndedGivesAWriteFault) {
  // This command exits without reading its input.
  ScopedEnv lpt("SYSOPKIT_LPT1", "|true");
  Printer printer;
  OpenPrinter(printer);
  // More than a pipe holds: the write must meet the closed end.
  const std::string page(1 << 20, 'p');
  // SIGPIPE is blocked during the write, so the closed end comes back as an error, reported as
  // 160, instead of killing the test.
  EXPECT_EQ(DosCodeOf([&] { WriteToPrinter(printer, page); }), 160);
  ClosePrinter(printer);
}

}  // namespace
}  // namespace sysopkit
