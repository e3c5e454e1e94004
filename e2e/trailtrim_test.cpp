// trailtrim run as built, with its standard input and output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/replace/rewrite.h"
#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kTrailtrim = ProgramPath("trailtrim");
const std::string kPrompt = " Input name of text file to be processed\n";
const std::string kDirty = "first   \r\n   \r\n\tkept\t  \r\nlast";
const std::string kClean = "first\r\n\r\n\tkept\t\r\nlast\r\n";

struct TrailtrimRun : testing::Test {
  ScopedTempDir dir;
  ProcessResult Run(std::vector<std::string> args, std::string_view input = {}) {
    return RunProcess(kTrailtrim, {.args = std::move(args), .cwd = dir.path}, input);
  }
};

TEST_F(TrailtrimRun, CleansTheFileNamedByTheParameter) {
  WriteFileBytes("notes.txt", kDirty, 0640);
  ProcessResult result = Run({"notes.txt", "ignored.txt"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFileBytes("notes.txt"), kClean);
  struct stat st {};
  ASSERT_EQ(stat("notes.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

TEST_F(TrailtrimRun, AsksForTheNameWithoutAParameter) {
  const char* const inputs[] = {"notes.txt\n", "notes.txt\r\n", "notes.txt"};
  for (const char* input : inputs) {
    WriteFileBytes("notes.txt", kDirty);
    ProcessResult result = Run({}, input);
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(result.out, kPrompt) << testing::PrintToString(input);
    EXPECT_EQ(ReadFileBytes("notes.txt"), kClean) << testing::PrintToString(input);
  }
}

TEST_F(TrailtrimRun, TakesALongHostPathWhole) {
  std::string path = dir.path;
  for (int i = 0; i < 6; ++i) {
    path += "/a-directory-name-of-some-length-" + std::to_string(i);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  path += "/notes.txt";
  ASSERT_GT(path.size(), 200u);
  WriteFileBytes(path, kDirty);
  ProcessResult result = Run({}, path + "\n");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes(path), kClean);
}

TEST_F(TrailtrimRun, AMissingFileIsRuntimeError2AndNothingIsCreated) {
  const std::string kReport = "Runtime error 002 at 0000:0000.\n";
  struct {
    std::vector<std::string> args;
    const char* input;
    std::string out;
  } const cases[] = {
      {{"missing.txt"}, "", kReport},
      {{}, "missing.txt\n", kPrompt + kReport},
      {{}, "\n", kPrompt + kReport},
      {{}, "", kPrompt + kReport},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.args, c.input);
    EXPECT_EQ(result.exit_code, 2) << Describe(result);
    EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.input);
    EXPECT_NE(result.err, "");
    EXPECT_FALSE(FileExists("missing.txt"));
    EXPECT_FALSE(FileExists("temp##_.@@@"));
  }
}

TEST_F(TrailtrimRun, AReadOnlyFileIsRuntimeError5AndStaysAsItWas) {
  WriteFileBytes("notes.txt", kDirty, 0444);
  ProcessResult result = Run({"notes.txt"});
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_EQ(result.out, "Runtime error 005 at 0000:0000.\n");
  EXPECT_NE(result.err.find("notes.txt"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("temp##_.@@@"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("notes.txt"), kDirty);
  EXPECT_EQ(ReadFileBytes("temp##_.@@@"), kClean);
  // The copy kept is no read-only leftover: once the sysop lets the file be
  // written, the next run (as a nightly job) cleans it.
  ASSERT_EQ(chmod("notes.txt", 0644), 0);
  result = Run({"notes.txt"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("notes.txt"), kClean);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

// Out of memory is a run-time error like any other: error 8, the report,
// one line on the standard error, the file whole and no partial copy.
TEST_F(TrailtrimRun, ALineBeyondTheMemoryIsRuntimeError8) {
  const std::string text = kDirty + std::string(500000, 'z') + "  \r\n";
  WriteFileBytes("notes.txt", text);
  ProcessResult result = RunProcess(
      kTrailtrim,
      {.args = {"notes.txt"}, .cwd = dir.path, .env = {{"SYSOPKIT_MAX_LINE", "100000"}}});
  EXPECT_EQ(result.exit_code, 8) << Describe(result);
  EXPECT_EQ(result.out, "Runtime error 008 at 0000:0000.\n");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("notes.txt"), std::string::npos) << result.err;
  EXPECT_TRUE(ReadFileBytes("notes.txt") == text);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

TEST_F(TrailtrimRun, RefusesTheTemporaryFilesName) {
  WriteFileBytes("TEMP##_.@@@", kDirty);
  ProcessResult result = Run({"TEMP##_.@@@"});
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_EQ(result.out, "Runtime error 005 at 0000:0000.\n");
  EXPECT_NE(result.err.find("temporary file"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("TEMP##_.@@@"), kDirty);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

// The name's control bytes, from the parameter or typed, reach the standard
// error escaped.
TEST_F(TrailtrimRun, AHostileNameInTheErrorLineIsEscaped) {
  const std::string name =
      "\x1b[2J\x1b]0;owned\a\x9b"
      "31m.txt";
  const std::string escaped = "\\x1b[2J\\x1b]0;owned\\x07\\x9b31m.txt";
  for (const ProcessResult& result : {Run({name}), Run({}, name + "\n")}) {
    EXPECT_EQ(result.exit_code, 2) << Describe(result);
    EXPECT_TRUE(OnlyPrintableLines(result.err)) << testing::PrintToString(result.err);
    EXPECT_NE(result.err.find(escaped), std::string::npos) << testing::PrintToString(result.err);
  }
}

// On a terminal, a Ctrl-C while the name is being typed ends the program as
// Ctrl-Break does, with nothing touched.
TEST_F(TrailtrimRun, CtrlCAtThePromptEndsWithExitCode255) {
  WriteFileBytes("notes.txt", kDirty);
  TerminalRun run = StartOnTerminal(kTrailtrim, {.cwd = dir.path});
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, kPrompt.substr(0, kPrompt.size() - 1)));
  TypeKeys(run, "notes");
  ASSERT_TRUE(WaitForTextAt(run, 1, 2, "notes"));
  TypeKeys(run, "\x03");
  ASSERT_TRUE(WaitForExitCode(run, 255));
  EXPECT_NE(RowText(run, 2).find("^C"), std::string::npos) << ScreenDump(run);
  EXPECT_EQ(ReadFileBytes("notes.txt"), kDirty);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

// The line over and over, to size bytes or just past.
std::string RepeatedLine(std::string_view line, std::size_t size) {
  std::string text;
  text.reserve(size + line.size());
  while (text.size() < size) text += line;
  return text;
}

// Ctrl-C while the copy is being written: the partial copy goes, the file
// stays whole, "^C" and 255. The copy must still be under way when the key
// comes; a file cleaned before it counts for nothing and a larger one is tried.
TEST_F(TrailtrimRun, CtrlCDuringTheCopyRemovesThePartialCopy) {
  const std::string line = "a line with blanks at its end        \r\n";
  bool interrupted = false;
  for (std::size_t size = std::size_t{16} << 20; !interrupted && size <= (std::size_t{64} << 20);
       size *= 2) {
    const std::string text = RepeatedLine(line, size);
    WriteFileBytes("big.txt", text, 0640);
    TerminalRun run = StartOnTerminal(kTrailtrim, {.args = {"big.txt"}, .cwd = dir.path});
    ASSERT_TRUE(WaitUntil(
        run, [] { return FileExists("temp##_.@@@"); }, "the copy to begin"));
    TypeKeys(run, "\x03");
    ASSERT_TRUE(WaitForExit(run));
    EXPECT_FALSE(FileExists("temp##_.@@@")) << "exit " << run.exit_code;
    const bool whole = ReadFileBytes("big.txt") == text;
    if (run.exit_code == 0) {
      EXPECT_FALSE(whole);  // cleaned before the key came
      continue;
    }
    EXPECT_EQ(run.exit_code, 255) << ScreenDump(run);
    EXPECT_TRUE(whole) << "the file was not left as it was";
    EXPECT_NE(ScreenDump(run).find("^C"), std::string::npos) << ScreenDump(run);
    interrupted = true;
  }
  EXPECT_TRUE(interrupted) << "every copy was done before Ctrl-C came";
}

// Reads fd until want has come or the deadline passes; gives what came.
std::string ReadUntil(int fd, std::string_view want, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  while (got.find(want) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Ctrl-Break while the program waits, its standard output a pipe: what was
// written goes out first, then "^C", and the exit code is 255.
TEST_F(TrailtrimRun, CtrlBreakWhileWaitingWritesWhatCameThenCaretC) {
  int keys[2];
  int out[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(keys[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(keys[1]);
    close(out[0]);
    execl(kTrailtrim.c_str(), "trailtrim", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  close(out[1]);
  std::string got = ReadUntil(out[0], kPrompt, kDefaultWait);
  EXPECT_EQ(got, kPrompt);
  kill(pid, SIGINT);
  got += ReadUntil(out[0], "\x01never", kDefaultWait);  // to the end of the output
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);  // still there when its output should have ended
    waitpid(pid, &status, 0);
  }
  close(keys[1]);
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(got, kPrompt + "^C\n");
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

// What is not a regular file is refused, before anything is made, with a
// line that says what it is; a FIFO is never waited on.
TEST_F(TrailtrimRun, ANameThatIsNoRegularFileIsRefusedWithError5) {
  for (const char* kind : kSpecialNodeKinds) {
    for (const char* name : {"node", "link"}) {
      SCOPED_TRACE(std::string(kind) + " as " + name);
      ScopedTempDir case_dir;
      if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
      ASSERT_TRUE(MakeSpecialNode(kind, "node"));
      ASSERT_EQ(symlink("node", "link"), 0);
      struct stat before {};
      ASSERT_EQ(lstat("node", &before), 0);
      ProcessResult result = RunProcess(kTrailtrim, {.args = {name}, .cwd = case_dir.path}, {},
                                        std::chrono::seconds(5));
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_code, 5) << Describe(result);
      EXPECT_EQ(result.out, "Runtime error 005 at 0000:0000.\n");
      EXPECT_NE(result.err.find(kind), std::string::npos) << result.err;
      struct stat after {};
      ASSERT_EQ(lstat("node", &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
      EXPECT_FALSE(FileExists("temp##_.@@@"));
    }
  }
}

// A second run in a directory where a rewrite is at work is refused before
// it touches anything, and the first run's copy is not disturbed.
TEST_F(TrailtrimRun, ASecondRunInTheSameDirectoryIsRefused) {
  WriteFileBytes("a.txt", "a  \r\n");
  WriteFileBytes("b.txt", kDirty);
  Rewrite first = BeginRewrite("a.txt", "temp##_.@@@");  // this test is the first run
  WriteLine(first.out(), "A");
  Flush(first.out());
  for (const char* name : {"b.txt", "a.txt"}) {
    ProcessResult result = Run({name});
    EXPECT_EQ(result.exit_code, 5) << Describe(result);
    EXPECT_EQ(result.out, "Runtime error 005 at 0000:0000.\n");
    EXPECT_NE(result.err.find("another run is at work"), std::string::npos) << result.err;
  }
  EXPECT_EQ(ReadFileBytes("temp##_.@@@"), "A\r\n");
  CommitRewrite(first);
  EXPECT_EQ(ReadFileBytes("a.txt"), "A\r\n");
  EXPECT_EQ(ReadFileBytes("b.txt"), kDirty);
  ProcessResult after = Run({"b.txt"});
  EXPECT_EQ(after.exit_code, 0) << Describe(after);
  EXPECT_EQ(ReadFileBytes("b.txt"), kClean);
}

// Two trailtrim runs at once in one directory: while the first copies a
// large file, the second is refused and the first ends as if alone. A first
// run done before the second starts counts for nothing; a larger file is tried.
TEST_F(TrailtrimRun, TwoRunsAtOnceNeverMixTheirFiles) {
  const std::string line = "a line of the large file     \r\n";
  bool overlapped = false;
  for (std::size_t size = std::size_t{16} << 20; !overlapped && size <= (std::size_t{64} << 20);
       size *= 2) {
    const std::string text = RepeatedLine(line, size);
    WriteFileBytes("a.txt", text);
    WriteFileBytes("b.txt", kDirty);
    TerminalRun first = StartOnTerminal(kTrailtrim, {.args = {"a.txt"}, .cwd = dir.path});
    ASSERT_TRUE(WaitUntil(
        first, [] { return FileExists("temp##_.@@@"); }, "the first copy to begin"));
    ProcessResult second = Run({"b.txt"});
    ASSERT_TRUE(WaitForExitCode(first, 0));
    std::string cleaned;
    for (std::size_t i = 0; i < text.size(); i += line.size())
      cleaned += "a line of the large file\r\n";
    EXPECT_TRUE(ReadFileBytes("a.txt") == cleaned) << "a.txt is not its own cleaned text";
    EXPECT_FALSE(FileExists("temp##_.@@@"));
    if (second.exit_code == 0) {  // the first was done already
      EXPECT_EQ(ReadFileBytes("b.txt"), kClean);
      continue;
    }
    EXPECT_EQ(second.exit_code, 5) << Describe(second);
    EXPECT_NE(second.err.find("another run is at work"), std::string::npos) << second.err;
    EXPECT_EQ(ReadFileBytes("b.txt"), kDirty);
    overlapped = true;
  }
  EXPECT_TRUE(overlapped) << "the first run was always done before the second began";
}

// A file that leads to a temporary file of that name elsewhere is refused.
TEST_F(TrailtrimRun, ALinkToATemporaryFileElsewhereIsRefused) {
  ASSERT_EQ(mkdir("other", 0755), 0);
  WriteFileBytes("other/temp##_.@@@", kDirty);
  ASSERT_EQ(symlink("other/temp##_.@@@", "notes.txt"), 0);
  ProcessResult result = Run({"notes.txt"});
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_EQ(ReadFileBytes("other/temp##_.@@@"), kDirty);
}

}  // namespace
}  // namespace sysopkit
