// agemove run as built, with its standard output and error.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "common/host/descriptor.h"
#include "common/replace/rewrite.h"
#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

// Runs the built agemove program as a child process on a small tree in a temporary directory and
// checks its exit code, its output texts and where the files end up. The fixture lays out one file
// dated 1989 and one just written, so that a limit of 3 months separates them. Expected listings
// hold today's date, which is read around the run because midnight may pass during it.
const std::string kAgemove = ProgramPath("agemove");

// Today's local date as agemove writes it: "2024 5 17".
std::string TodayText() {
  // The month and day carry no leading zero, and tm_mon counts from 0, so May is stored as 4 and
  // written as 5.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::to_string(tm.tm_year + 1900) + " " + std::to_string(tm.tm_mon + 1) + " " +
         std::to_string(tm.tm_mday);
}

// Returns void because ASSERT_EQ needs it; a failure there ends this helper only, and the calling
// test goes on.
void SetNoonOf(const std::string& path, int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  // Noon keeps the local date clear of both midnights, and tm_isdst of -1 lets mktime work out
  // whether summer time held on that day.
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  // Access time first, then modification time, both set to the same noon.
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct AgemoveProcess : testing::Test {
  ScopedTempDir dir;
  void SetUp() override {
    ASSERT_EQ(mkdir("bbs", 0755), 0);
    ASSERT_EQ(mkdir("bbs/msgs", 0755), 0);
    ASSERT_EQ(mkdir("bbs/aged", 0755), 0);
    WriteFileBytes("bbs/msgs/OLD.MSG", "an old message\r\n");
    SetNoonOf("bbs/msgs/OLD.MSG", 1989, 1, 1);
    // Keeps the time of its writing, so it is listed with today's date and is too new to move.
    WriteFileBytes("bbs/msgs/NEW.MSG", "a new message\r\n");
  }
  // The child gets the test directory both as its working directory and as SYSOPKIT_ROOT, so
  // bbs/msgs and \BBS\MSGS reach the same files.
  ProcessResult Run(std::vector<std::string> args) {
    return RunProcess(
        kAgemove, {.args = std::move(args), .cwd = dir.path, .env = {{"SYSOPKIT_ROOT", dir.path}}});
  }
};

TEST_F(AgemoveProcess, MovesTheOldFileAndListsBoth) {
  struct Case {
    std::vector<std::string> args;
    std::string shown_dir;
  };
  const Case cases[] = {
      {{"bbs/msgs", "3", "bbs/aged"}, "bbs/msgs/"},
      {{"\\BBS\\MSGS", "3", "\\BBS\\AGED"}, "\\BBS\\MSGS\\"},
  };
  for (const Case& c : cases) {
    // The case before has moved OLD.MSG away, so it is put back with its old date; its copy in
    // bbs/aged goes, so that the copy found below is this case's own.
    WriteFileBytes("bbs/msgs/OLD.MSG", "an old message\r\n");
    SetNoonOf("bbs/msgs/OLD.MSG", 1989, 1, 1);
    unlink("bbs/aged/OLD.MSG");
    const std::string before = TodayText();
    ProcessResult result = Run(c.args);
    // When midnight passes between the first reading and the run, the output lacks the earlier
    // date and the clock is read again.
    const std::string today = result.out.find(before) != std::string::npos ? before : TodayText();
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(result.out, "3\n" + c.shown_dir + "NEW.MSG   " + today + "      " + today + "\n" +
                              c.shown_dir + "OLD.MSG   " + today + "      1989 1 1\n")
        << Describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFileBytes("bbs/aged/OLD.MSG"), "an old message\r\n");
    EXPECT_FALSE(FileExists("bbs/msgs/OLD.MSG"));
    EXPECT_EQ(ReadFileBytes("bbs/msgs/NEW.MSG"), "a new message\r\n");
  }
}

TEST_F(AgemoveProcess, ParameterErrorsEndWithExitCode0) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, "Must include a DOS subdirectory for in and outfiles and\nnumber of months\n"},
      {{"bbs/msgs", "3"},
       "Must include a DOS subdirectory for in and outfiles and\nnumber of months\n"},
      {{"bbs/msgs", "three", "bbs/aged"}, "Invalid month\n"},
      {{"bbs/msgs", "40000", "bbs/aged"}, "Invalid month\n"},
  };
  // The cases share one tree without a reset, since a refused run must leave OLD.MSG in place.
  for (const Case& c : cases) {
    ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(result.out, c.out) << Describe(result);
    EXPECT_TRUE(FileExists("bbs/msgs/OLD.MSG"));
  }
}

TEST_F(AgemoveProcess, AMissingOutputDirectoryIsRuntimeError3AfterTheFilesLine) {
  const std::string before = TodayText();
  ProcessResult result = Run({"bbs/msgs", "3", "bbs/none"});
  const std::string today = result.out.find(before) != std::string::npos ? before : TodayText();
  // The exit code equals the number in the run-time error line.
  EXPECT_EQ(result.exit_code, 3) << Describe(result);
  EXPECT_EQ(result.out, "3\nbbs/msgs/NEW.MSG   " + today + "      " + today +
                            "\nbbs/msgs/OLD.MSG   " + today +
                            "      1989 1 1\nRuntime error 003 at 0000:0000.\n")
      << Describe(result);
  EXPECT_NE(result.err.find("bbs/none"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("bbs/msgs/OLD.MSG"), "an old message\r\n");
}

// A FIFO among the files is listed but never opened nor moved, so the run
// never waits for a writer and the node stays where it was.
TEST_F(AgemoveProcess, AFifoAmongTheFilesIsNeverWaitedOn) {
  ASSERT_EQ(mkfifo("bbs/msgs/PIPE", 0644), 0);
  // The 1989 date makes the FIFO old enough to move, so its age cannot be what keeps it in place.
  SetNoonOf("bbs/msgs/PIPE", 1989, 6, 1);
  // Opening a FIFO to read blocks until a writer comes; the five-second limit turns such a wait
  // into a failure instead of a hang.
  ProcessResult result =
      RunProcess(kAgemove, {.args = {"bbs/msgs", "3", "bbs/aged"}, .cwd = dir.path}, {},
                 std::chrono::seconds(5));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_NE(result.out.find("bbs/msgs/PIPE   "), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("it is a FIFO: left in place"), std::string::npos) << result.err;
  struct stat st {};
  ASSERT_EQ(lstat("bbs/msgs/PIPE", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(lstat("bbs/aged/PIPE", &st), 0);
  // The FIFO does not stop the run: the old regular file is still moved.
  EXPECT_EQ(ReadFileBytes("bbs/aged/OLD.MSG"), "an old message\r\n");
}

// The old file in both places, as a run killed between its copy and its
// erase leaves it: the next run replaces the copy and ends the move.
TEST_F(AgemoveProcess, AFileOfTheNameInTheOutputDirectoryIsReplaced) {
  // The first 11 of the file's 16 bytes, so a copy left as it was or appended to would fail the
  // comparison below.
  WriteFileBytes("bbs/aged/OLD.MSG", "an old mess");
  ProcessResult result = Run({"bbs/msgs", "3", "bbs/aged"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFileBytes("bbs/aged/OLD.MSG"), "an old message\r\n");
  EXPECT_FALSE(FileExists("bbs/msgs/OLD.MSG"));
  EXPECT_EQ(ReadFileBytes("bbs/msgs/NEW.MSG"), "a new message\r\n");
}

// While another run holds the output directory, a run writes its count of
// months and the run-time error, and moves nothing.
TEST_F(AgemoveProcess, ASecondRunIsRefusedAfterTheMonthCount) {
  Descriptor lock = LockDirectoryHost("bbs/aged", "bbs/aged");
  // Without the lock the run would simply move the file, and the checks below would fail for a
  // misleading reason.
  ASSERT_GE(lock.fd, 0);
  ProcessResult result = Run({"bbs/msgs", "3", "bbs/aged"});
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  // No file is listed here, whereas a missing output directory is reported only after the listing.
  EXPECT_EQ(result.out, "3\nRuntime error 005 at 0000:0000.\n") << Describe(result);
  EXPECT_EQ(result.err, "agemove: move bbs/aged/: another run is at work in this directory\n");
  EXPECT_EQ(ReadFileBytes("bbs/msgs/OLD.MSG"), "an old message\r\n");
  EXPECT_FALSE(FileExists("bbs/aged/OLD.MSG"));
}

}  // namespace
}  // namespace sysopkit
