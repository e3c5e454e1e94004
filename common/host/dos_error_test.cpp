/*
 * Checks the way from an errno to the bytes a user sees: the mapping to DOS numbers, the fields of
 * the thrown DosError, and the text on both streams. The later tests run a whole program body
 * through RunStdioProgram, with descriptors 1 and 2 pointed at files by RunCaptured, and compare
 * exit code and output for a normal end, a DosError and a Ctrl-Break.
 */
#include "common/host/dos_error.h"
#include "common/replace/output_file.h"

#include <gtest/gtest.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/screen/program_main.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(DosErrorTest, ErrnoMapsToDosNumbers) {
  struct Case {
    int err;
    int code;
  };
  // The errnos expected to give 5 have no case of their own in DosCodeFromErrno, so they check its
  // default branch.
  const Case cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},   {EACCES, 5},
      {EPERM, 5},    {EISDIR, 5},  {EEXIST, 5},  {EROFS, 5},    {EBUSY, 5},
      {ETXTBSY, 5},  {EXDEV, 5},   {ENOMEM, 8},  {ENOSPC, 101}, {EFBIG, 101},
      {EDQUOT, 101}, {EIO, 160},   {ENXIO, 152}, {ENODEV, 152},
  };
  for (const Case& c : cases) EXPECT_EQ(DosCodeFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(DosErrorTest, ThrowErrnoCarriesWhatFailed) {
  try {
    ThrowErrno(ENOSPC, "write", "TEMP.@@@");
    FAIL() << "no DosError";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code, 101);
    EXPECT_EQ(e.operation, "write");
    EXPECT_EQ(e.file, "TEMP.@@@");
    EXPECT_EQ(e.reason, std::strerror(ENOSPC));
  }
}

TEST(DosErrorTest, MissingFileIs2AndMissingDirectoryIs3) {
  ScopedTempDir dir;
  const struct {
    const char* host;
    // ENOENT is passed in by hand and no file is opened; only the state of the directory decides.
    // The first name lies in an existing directory and stays 2, the other two name directories
    // that are not there and become 3.
    int code;
  } cases[] = {{"missing.txt", 2}, {"nodir/missing.txt", 3}, {"/nonexistent-dir/x", 3}};
  for (const auto& c : cases) {
    try {
      ThrowPathErrno(ENOENT, "open", c.host, c.host);
      FAIL() << c.host;
    } catch (const DosError& e) {
      EXPECT_EQ(e.code, c.code) << c.host;
    }
  }
}

TEST(DosErrorTest, RuntimeErrorTextHasThreeDigitsAndNoLineEnd) {
  EXPECT_EQ(RuntimeErrorText(2), "Runtime error 002 at 0000:0000.");
  EXPECT_EQ(RuntimeErrorText(5), "Runtime error 005 at 0000:0000.");
  EXPECT_EQ(RuntimeErrorText(101), "Runtime error 101 at 0000:0000.");
  EXPECT_EQ(RuntimeErrorText(160), "Runtime error 160 at 0000:0000.");
}

TEST(DosErrorTest, ReportGoesToBothStreamsAndGivesTheNumber) {
  struct Case {
    DosError error;
    const char* program;
    int code;
    std::string_view out, err;
  };
  // The second case has an empty file name, so its message must read "write: " with no doubled
  // space.
  const Case cases[] = {
      {DosError(5, "erase", "SFILE.FWD", "read-only file"), "fwdmaint", 5,
       "Runtime error 005 at 0000:0000.\n", "fwdmaint: erase SFILE.FWD: read-only file\n"},
      {DosError(101, "write", "", "No space left on device"), "trailtrim", 101,
       "Runtime error 101 at 0000:0000.\n", "trailtrim: write: No space left on device\n"},
      // A name's control bytes, also in the reason, reach the terminal escaped.
      {DosError(5, "rename", "\x1b[2J\x1b]0;owned\a.fwd", "refused; the copy is in a\rb"),
       "fwdmaint", 5, "Runtime error 005 at 0000:0000.\n",
       "fwdmaint: rename \\x1b[2J\\x1b]0;owned\\x07.fwd: refused; the copy is in a\\x0db\n"},
  };
  for (const Case& c : cases) {
    Captured out, err;
    EXPECT_EQ(ReportRuntimeError(c.error, c.program, out.file, err.file), c.code) << c.err;
    EXPECT_EQ(out.Text(), c.out) << c.err;
    EXPECT_EQ(err.Text(), c.err);
  }
}

// Runs body with the standard output and error going to files; gives the
// exit code and what each stream received.
struct StdioRun {
  int code = -1;
  std::string out;
  std::string err;
};

StdioRun RunCaptured(const std::function<int()>& body) {
  ScopedTempDir dir;
  // Text still buffered from before must leave now, or it would be written after the switch and
  // turn up in the captured files.
  std::fflush(stdout);
  std::fflush(stderr);
  // Copies of the real descriptors, kept so that both streams can be put back after the run.
  int saved_out = dup(STDOUT_FILENO);
  int saved_err = dup(STDERR_FILENO);
  int out_fd = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  // Descriptors 1 and 2 now hold the files open by themselves, so these extra numbers are not
  // needed.
  close(out_fd);
  close(err_fd);
  StdioRun run;
  run.code = RunStdioProgram("msgsplit", body);
  // The body's buffered output has to reach the files before the real descriptors return, or it
  // would go to the test's own output and be missing from the result.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  run.out = ReadFileBytes("out");
  run.err = ReadFileBytes("err");
  return run;
}

TEST(ProgramMainTest, StdioProgramEndings) {
  StdioRun normal = RunCaptured([] { return 0; });
  EXPECT_EQ(normal.code, 0);
  EXPECT_EQ(normal.out, "");
  EXPECT_EQ(normal.err, "");

  StdioRun failed = RunCaptured(
      []() -> int { ThrowDos(3, "open", "\\BBS\\MSG.TXT", "No such file or directory"); });
  EXPECT_EQ(failed.code, 3);
  EXPECT_EQ(failed.out, "Runtime error 003 at 0000:0000.\n");
  EXPECT_EQ(failed.err, "msgsplit: open \\BBS\\MSG.TXT: No such file or directory\n");

  StdioRun broken = RunCaptured([]() -> int { throw CtrlBreak{}; });
  // A break ends with 255 and "^C" on the standard output alone, while a DosError writes to both
  // streams.
  EXPECT_EQ(broken.code, 255);
  EXPECT_EQ(broken.out, "^C\n");
  EXPECT_EQ(broken.err, "");
}

// A SIGINT is found at the program's next check, so what the program has
// under way is cleaned up and the lines it wrote go out before "^C".
TEST(ProgramMainTest, CtrlCInAStdioProgramEndsItThroughItsCleanUp) {
  // Starts as true so that the test fails if the handler below never runs.
  bool partial_copy_left = true;
  StdioRun run = RunCaptured([&partial_copy_left]() -> int {
    std::fputs("a line produced\n", stdout);  // held in the buffer of a file
    OutputFile output = BeginOutputFile("out.msg");
    WriteLine(output.out(), "part of a message");
    // raise returns after the signal has been handled, so the break is already pending when
    // CheckBreak is called.
    std::raise(SIGINT);
    try {
      CheckBreak();
    } catch (const CtrlBreak&) {
      AbandonOutputFile(output);
      // Neither the temporary copy nor the final name may exist once the output is abandoned.
      partial_copy_left = FileExists(output.temp_host()) || FileExists("out.msg");
      // Passed on so that RunStdioProgram still sees the break and gives 255; swallowing it would
      // end the body with 0.
      throw;
    }
    return 0;
  });
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(run.out, "a line produced\n^C\n");
  EXPECT_FALSE(partial_copy_left);
}

}  // namespace
}  // namespace sysopkit
