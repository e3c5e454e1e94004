// logproc run as built: the prompt, the listing on the screen and in a
// file, the log that cannot be opened, and the output names it refuses.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kLogproc = ProgramPath("logproc");

const std::string kLog = Crlf({
    "03/15-0930C1 KB0TFC traffic",
    "03/15-0931MR 1231T NTSMN @NTSMN",
    "03/15-0932MR 1235T NTSMN @NTSMN",
    "03/15-0934MKT 1231 delivered by phone",
    "03/15-0936X1 KB0TFC 6 min",
});
// The listing of kLog, line by line.
const std::vector<std::string> kListingLines = {
    "",
    "",
    "03/15-0931MR 1231T NTSMN @NTSMN",
    "03/15-0934MKT 1231 delivered by phone KB0TFC",
    "",
    "03/15-0932MR 1235T NTSMN @NTSMN",
    "",
};
const std::string kListing = Crlf(kListingLines);

struct LogprocRun : testing::Test {
  ScopedTempDir dir;
  TerminalRun Start(std::vector<std::string> args = {}) {
    return StartOnTerminal(kLogproc, {.args = std::move(args), .cwd = dir.path});
  }
};

TEST_F(LogprocRun, AsksForTheLogAndListsBelowTheTypedName) {
  WriteFileBytes("bbs.log", kLog);
  TerminalRun run = Start();
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, "Input the name of the Log file to process..."));
  EXPECT_TRUE(IsBold(run, 1, 1));
  EXPECT_EQ(RowText(run, 2), "If in a different directory, be sure to");
  EXPECT_EQ(TextAt(run, 1, 2, 40), "If in a different directory, be sure to ");
  EXPECT_FALSE(IsBold(run, 1, 2));
  EXPECT_EQ(RowText(run, 3), "include the entire path.");
  EXPECT_FALSE(IsBold(run, 1, 3));
  EXPECT_EQ(CursorPlace(run), std::make_pair(1, 4));
  TypeKeys(run, "bbs.log\r");
  ASSERT_TRUE(WaitForExitCode(run, 0));
  // The typed name, then the listing.
  std::vector<std::string> rows = {"bbs.log"};
  rows.insert(rows.end(), kListingLines.begin(), kListingLines.end());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(RowText(run, 4 + static_cast<int>(i)), rows[i]) << "row " << 4 + i << "\n"
                                                              << ScreenDump(run);
  }
  EXPECT_FALSE(IsBold(run, 1, 7));
  EXPECT_EQ(CursorPlace(run), std::make_pair(1, 12));
}

TEST_F(LogprocRun, ListsFromRowOneWithTheNameGiven) {
  // One, or three and more parameters: the listing goes to the screen.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"bbs.log"}, std::vector<std::string>{"bbs.log", "out.lst", "x"}}) {
    SCOPED_TRACE(args.size());
    WriteFileBytes("bbs.log", kLog);
    TerminalRun run = Start(args);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_EQ(RowText(run, 1), "");
    EXPECT_EQ(RowText(run, 2), "");
    EXPECT_EQ(RowText(run, 3), "03/15-0931MR 1231T NTSMN @NTSMN") << ScreenDump(run);
    EXPECT_EQ(RowText(run, 7), "");
    EXPECT_EQ(CursorPlace(run), std::make_pair(1, 8));
    EXPECT_FALSE(FileExists("out.lst"));
  }
}

// An empty second parameter is the standard output. On the terminal the
// listing is written on the screen, which scrolls as it fills, and the
// cursor stays after it, where the shell's next prompt comes; to a pipe the
// lines go as the host ends them.
TEST_F(LogprocRun, TheStandardOutputAsTheListingsFile) {
  WriteFileBytes("bbs.log", kLog);
  TerminalRun run = Start({"bbs.log", ""});
  ASSERT_TRUE(WaitForExitCode(run, 0));
  for (std::size_t i = 0; i < kListingLines.size(); ++i) {
    EXPECT_EQ(RowText(run, 1 + static_cast<int>(i)), kListingLines[i]) << ScreenDump(run);
  }
  EXPECT_EQ(CursorPlace(run), std::make_pair(1, 8));

  std::string log;
  for (int n = 1039; n >= 1000; --n) log += "03/15-0807MS " + std::to_string(n) + "T NTSMN x\r\n";
  WriteFileBytes("long.log", log);
  TerminalRun scrolled = Start({"long.log", ""});
  ASSERT_TRUE(WaitForExitCode(scrolled, 0));
  EXPECT_EQ(RowText(scrolled, 23), "03/15-0807MS 1039T NTSMN x") << ScreenDump(scrolled);
  EXPECT_EQ(RowText(scrolled, 24), "");
  EXPECT_EQ(CursorPlace(scrolled), std::make_pair(1, 25));

  ProcessResult piped = RunProcess(kLogproc, {.args = {"bbs.log", ""}, .cwd = dir.path});
  EXPECT_EQ(piped.exit_code, 0) << Describe(piped);
  std::string lines;
  for (const std::string& line : kListingLines) lines += line + "\n";
  EXPECT_NE(piped.out.find(lines), std::string::npos) << Describe(piped);
}

TEST_F(LogprocRun, LogBytesShowAsTheirGlyphs) {
  // ESC, a lone LF, a NUL and high bytes in a selected line.
  WriteFileBytes("bbs.log", std::string("03/15-0931MR 1231T \x1b[2J\n\0\xe9\xdb x\r\n", 29));
  TerminalRun run = Start({"bbs.log"});
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(TextAt(run, 1, 3, 29), "03/15-0931MR 1231T \u2190[2J\u25d9 \u0398\u2588 x")
      << ScreenDump(run);
  EXPECT_EQ(CellText(run, 30, 3), " ");
  EXPECT_EQ(RowText(run, 4), "");
}

TEST_F(LogprocRun, LongListingScrollsPastToItsEnd) {
  std::string log;
  for (int n = 1399; n >= 1000; --n) log += "03/15-0807MS " + std::to_string(n) + "T NTSMN x\r\n";
  WriteFileBytes("bbs.log", log);
  TerminalRun run = Start({"bbs.log"});
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(RowText(run, 21), "03/15-0807MS 1398T NTSMN x") << ScreenDump(run);
  EXPECT_EQ(RowText(run, 23), "03/15-0807MS 1399T NTSMN x");
  EXPECT_EQ(RowText(run, 24), "");
  EXPECT_EQ(RowText(run, 25), "");
}

TEST_F(LogprocRun, ALogThatCannotBeOpenedIsNotAValidFileName) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  for (const char* name : {"missing.log", "adir", "nodir/bbs.log"}) {
    SCOPED_TRACE(name);
    TerminalRun run = Start({name, "out.lst"});
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_EQ(RowText(run, 1), "Not a Valid file name!");
    EXPECT_EQ(RowText(run, 2), "");
    EXPECT_FALSE(FileExists("out.lst"));
  }
  // Typed at the prompt; an empty name is no valid name either.
  for (const char* keys : {"missing.log\r", "\r"}) {
    TerminalRun run = Start();
    ASSERT_TRUE(WaitForText(run, "include the entire path."));
    TypeKeys(run, keys);
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_EQ(RowText(run, 5), "Not a Valid file name!") << ScreenDump(run);
  }
}

TEST_F(LogprocRun, TwoParametersWriteTheListingToTheFile) {
  WriteFileBytes("bbs.log", kLog);
  WriteFileBytes("out.lst", std::string(10000, 'o'), 0640);
  TerminalRun run = Start({"bbs.log", "out.lst"});
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(ReadFileBytes("out.lst"), kListing);
  struct stat st {};
  ASSERT_EQ(stat("out.lst", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // an existing file keeps its bits
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(run, row), "") << ScreenDump(run);
  EXPECT_EQ(ReadFileBytes("bbs.log"), kLog);
  // A new file is made; an empty log gives one empty line.
  WriteFileBytes("empty.log", "");
  TerminalRun second = Start({"empty.log", "new.lst"});
  ASSERT_TRUE(WaitForExitCode(second, 0));
  EXPECT_EQ(ReadFileBytes("new.lst"), "\r\n");
}

// The copies that killed runs left where the listing's copy is made go; one
// of a live process, and one in another directory, stay.
TEST_F(LogprocRun, TheListingsDirectoryIsClearedOfTheCopiesOfEndedRuns) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string ended = ".sysopkit-" + std::to_string(child) + "-1.tmp";
  const std::string live = ".sysopkit-" + std::to_string(getpid()) + "-1.tmp";
  WriteFileBytes("bbs.log", kLog);
  ASSERT_EQ(mkdir("lists", 0755), 0);
  WriteFileBytes("lists/" + ended, "part of a listing\r\n", 0600);
  WriteFileBytes("lists/" + live, "being written\r\n", 0600);
  WriteFileBytes(ended, "elsewhere\r\n", 0600);
  TerminalRun run = Start({"bbs.log", "lists\\out.lst"});
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(ReadFileBytes("lists/out.lst"), kListing);
  EXPECT_EQ(DirectoryNames(dir.path + "/lists"), (std::vector<std::string>{live, "out.lst"}));
  EXPECT_TRUE(FileExists(ended));
}

TEST_F(LogprocRun, TheOutputNamedLpt1IsThePrinter) {
  WriteFileBytes("bbs.log", kLog);
  TerminalRun run = StartOnTerminal(kLogproc, {.args = {"bbs.log", "lpt1"},
                                               .cwd = dir.path,
                                               .env = {{"SYSOPKIT_LPT1", dir.path + "/printer"}}});
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(ReadFileBytes("printer"), kListing);
  EXPECT_FALSE(FileExists("lpt1"));
}

TEST_F(LogprocRun, TheLogMayBeAFifo) {
  ASSERT_EQ(mkfifo("bbs.log", 0644), 0);
  TerminalRun run = Start({"bbs.log", "out.lst"});
  {
    // Opening for writing waits for the program to open it for reading.
    const int fd = open((dir.path + "/bbs.log").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(write(fd, kLog.data(), kLog.size()), static_cast<ssize_t>(kLog.size()));
    close(fd);
  }
  ASSERT_TRUE(WaitForExitCode(run, 0));
  EXPECT_EQ(ReadFileBytes("out.lst"), kListing);
}

// A log compressed by gzip (logrotate's bbs.log.2.gz), whatever its name,
// gives the listing of the plain log, on the screen and in a file.
TEST_F(LogprocRun, AGzipLogGivesTheListingOfThePlainLog) {
  WriteFileBytes("bbs.log.2.gz", Gzipped(kLog));
  WriteFileBytes("rotated", Gzipped(kLog));
  for (const char* log : {"bbs.log.2.gz", "rotated"}) {
    SCOPED_TRACE(log);
    TerminalRun run = Start({log, "out.lst"});
    ASSERT_TRUE(WaitForExitCode(run, 0));
    EXPECT_EQ(ReadFileBytes("out.lst"), kListing);
  }
  TerminalRun screen = Start({"bbs.log.2.gz"});
  ASSERT_TRUE(WaitForExitCode(screen, 0));
  EXPECT_EQ(RowText(screen, 4), kListingLines[3]) << ScreenDump(screen);
}

// A compressed log cut short or damaged is a read fault: 161, its line on
// the standard error, and the old listing as it was; so it is when a Ctrl-Z
// ends the log's text and the data after it, or the check, is wrong.
TEST_F(LogprocRun, ADamagedGzipLogIsRuntimeError161AndKeepsTheOldListing) {
  const auto with_bad_crc = [](std::string gz) {
    gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 1);
    return gz;
  };
  const std::string gz = Gzipped(kLog);
  // More text after the Ctrl-Z than one block of the reader holds.
  const std::string ended = Gzipped(kLog + "\x1a" + NumberedLines(5000, "after the end"));
  struct {
    std::string bytes;
    std::string reason;
  } const cases[] = {{gz.substr(0, gz.size() - 4), "compressed data cut short"},
                     {with_bad_crc(gz), "compressed data incorrect data check"},
                     {with_bad_crc(ended), "compressed data incorrect data check"},
                     {ended.substr(0, ended.size() - 4), "compressed data cut short"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    WriteFileBytes("bbs.log.2.gz", c.bytes);
    WriteFileBytes("out.lst", "old listing\r\n");
    ProcessResult result =
        RunProcess(kLogproc, {.args = {"bbs.log.2.gz", "out.lst"}, .cwd = dir.path});
    EXPECT_EQ(result.exit_code, 161) << Describe(result);
    EXPECT_NE(result.out.find("Runtime error 161 at 0000:0000."), std::string::npos)
        << Describe(result);
    EXPECT_EQ(result.err, "logproc: read bbs.log.2.gz: " + c.reason + "\n") << Describe(result);
    EXPECT_EQ(ReadFileBytes("out.lst"), "old listing\r\n");
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"bbs.log.2.gz", "out.lst"}));
  }
}

TEST_F(LogprocRun, CtrlCEndsWithExitCode255AndLeavesTheOldListing) {
  TerminalRun at_prompt = Start();
  ASSERT_TRUE(WaitForText(at_prompt, "include the entire path."));
  TypeKeys(at_prompt, "bbs\x03");
  ASSERT_TRUE(WaitForExitCode(at_prompt, 255));
  EXPECT_TRUE(WaitForText(at_prompt, "^C"));

  // Ctrl-C while the program waits for more of a log that comes from a pipe.
  WriteFileBytes("out.lst", "old listing\r\n");
  ASSERT_EQ(mkfifo("bbs.log", 0644), 0);
  TerminalRun reading = Start({"bbs.log", "out.lst"});
  const int fd = open((dir.path + "/bbs.log").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(write(fd, kLog.data(), kLog.size()), static_cast<ssize_t>(kLog.size()));
  TypeKeys(reading, "\x03");
  ASSERT_TRUE(WaitForExitCode(reading, 255));
  close(fd);
  EXPECT_EQ(ReadFileBytes("out.lst"), "old listing\r\n");
  ProcessResult ls = RunProcess("/bin/ls", {.args = {"-A"}, .cwd = dir.path});
  EXPECT_EQ(ls.out, "bbs.log\nout.lst\n");
}

TEST_F(LogprocRun, RefusedOutputsAreRuntimeError5AndLeaveEverythingAsItWas) {
  WriteFileBytes("bbs.log", kLog);
  WriteFileBytes("old.lst", "old listing\r\n", 0444);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(mkdir("adir", 0755), 0);
  ASSERT_EQ(symlink("bbs.log", "link.log"), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir.path + "/sock";
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

  for (const char* out : {"fifo", "sock", "/dev/null", "adir", "old.lst", "bbs.log", "link.log"}) {
    SCOPED_TRACE(out);
    TerminalRun run = Start({"bbs.log", out});
    ASSERT_TRUE(WaitForExitCode(run, 5));
    EXPECT_TRUE(WaitForText(run, "Runtime error 005 at 0000:0000."));
    EXPECT_EQ(ReadFileBytes("bbs.log"), kLog);
    EXPECT_EQ(ReadFileBytes("old.lst"), "old listing\r\n");
    struct stat st {};
    ASSERT_EQ(lstat("fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Nothing is left behind in the directory.
    ProcessResult ls = RunProcess("/bin/ls", {.args = {"-A"}, .cwd = dir.path});
    EXPECT_EQ(ls.out, "adir\nbbs.log\nfifo\nlink.log\nold.lst\nsock\n");
  }
  close(sock);
  // The name in the message comes escaped.
  ASSERT_EQ(mkfifo("fi\x1b[2Jfo", 0644), 0);
  ProcessResult result =
      RunProcess(kLogproc, {.args = {"bbs.log", "fi\x1b[2Jfo"}, .cwd = dir.path});
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_EQ(result.err, "logproc: create fi\\x1b[2Jfo: not a regular file: it is a FIFO\n")
      << Describe(result);
}

TEST_F(LogprocRun, KeysFromAPipe) {
  WriteFileBytes("bbs.log", kLog);
  ProcessResult result = RunProcess(kLogproc, {.cwd = dir.path}, "bbs.log\n");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  // Without a terminal the screen goes to the standard output as plain
  // lines.
  for (std::string_view text : {"03/15-0934MKT", "KB0TFC", "03/15-0932MR"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << Describe(result);
  }
  // Out of keys at the prompt: the end of Ctrl-Break.
  ProcessResult none = RunProcess(kLogproc, {.cwd = dir.path}, "bbs");
  EXPECT_EQ(none.exit_code, 255) << Describe(none);
}

}  // namespace
}  // namespace sysopkit
