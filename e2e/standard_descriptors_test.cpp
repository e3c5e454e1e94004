// Programs started with their standard input, output or error closed: each
// closed one of descriptors 0 to 2 is /dev/null in the program, so nothing
// it opens (its terminal, a file) takes that number by chance.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kFwdmaint = ProgramPath("fwdmaint");
const std::string kAgemove = ProgramPath("agemove");

// The shell that starts program with one of its descriptors closed ("<&-",
// ">&-", "2>&-") and the program's own arguments after it.
RunOptions Closing(const char* redirection, const std::string& program,
                   std::vector<std::string> args, const std::string& cwd) {
  RunOptions options{.args = {"-c", std::string("exec \"$0\" \"$@\" ") + redirection, program},
                     .cwd = cwd};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

// Where descriptor fd of process pid leads, as /proc shows it; "" when closed.
std::string DescriptorTarget(pid_t pid, int fd) {
  char target[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// A screen program without a standard input ends as when piped keys run out
// (its terminal, opened as descriptor 0, once failed the first key with 161).
TEST(StandardDescriptors, AScreenProgramWithoutStandardInputEndsAsWhenTheKeysRunOut) {
  ScopedTempDir dir;
  TerminalRun run = StartOnTerminal("/bin/sh", Closing("<&-", kFwdmaint, {}, dir.path));
  ASSERT_TRUE(WaitForExitCode(run, 255));
}

// With its output or error closed a screen program runs as ever, its
// terminal on a descriptor of its own and /dev/null on the closed one.
TEST(StandardDescriptors, AScreenProgramGetsDevNullOnAClosedOutputOrError) {
  struct Case {
    const char* redirection;
    int closed;
  };
  const Case cases[] = {{">&-", 1}, {"2>&-", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirection);
    ScopedTempDir dir;
    TerminalRun run = StartOnTerminal("/bin/sh", Closing(c.redirection, kFwdmaint, {}, dir.path));
    ASSERT_TRUE(WaitForText(run, "Press any key..."));
    EXPECT_EQ(DescriptorTarget(run.pid, c.closed), "/dev/null");
    EXPECT_EQ(DescriptorTarget(run.pid, 0).rfind("/dev/pts/", 0), 0u)
        << DescriptorTarget(run.pid, 0);
    TypeKeys(run, " ");
    ASSERT_TRUE(WaitForText(run, "Pick an Option by Pressing indicated Key."));
    TypeKeys(run, "q");
    ASSERT_TRUE(WaitForExitCode(run, 0));
  }
}

// A program of the standard output whose output is closed does its work and
// ends with 0: its lines go nowhere, as to /dev/null (a write to the closed
// descriptor once ended it with error 5).
TEST(StandardDescriptors, AProgramOfTheStandardOutputWithItClosedDoesItsWork) {
  for (const char* redirection : {">&-", "2>&-", "<&-"}) {
    SCOPED_TRACE(redirection);
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    WriteFileBytes("in/OLD.MSG", "an old message\r\n");
    const timespec long_ago[2] = {{600000000, 0}, {600000000, 0}};  // 1989
    ASSERT_EQ(utimensat(AT_FDCWD, "in/OLD.MSG", long_ago, 0), 0);
    ProcessResult result =
        RunProcess("/bin/sh", Closing(redirection, kAgemove, {"in", "1", "out"}, dir.path));
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(ReadFileBytes("out/OLD.MSG"), "an old message\r\n");
  }
}

}  // namespace
}  // namespace sysopkit
