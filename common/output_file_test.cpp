#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bounded_string.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/fault_plan.h"
#include "common/sys_calls.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

// More than one buffer each way, so that reads and writes come several times.
const std::string kOriginal = NumberedLines(12000, "original");
// Differs from kOriginal in its letters, so the contents alone tell which of the two files is
// there.
const std::string kNewCopy = UpperCase(kOriginal);

TEST(OutputFile, EachFailedCallLeavesTheOldFileOrTheNewOne) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "replacing a file" : "a new file");
    auto work = [] {
      OutputFile output = BeginOutputFile("out.txt");
      WriteText(output.out(), kNewCopy);
      CommitOutputFile(output);
    };
    std::vector<std::string> trace;
    {
      ScopedTempDir dir;
      if (existed) WriteFileBytes("out.txt", kOriginal, 0640);
      FaultPlan clean;
      ASSERT_EQ(RunWithPlan(clean, work), 0);
      ASSERT_TRUE(ReadFileBytes("out.txt") == kNewCopy);
      if (existed) {
        EXPECT_EQ(ModeOf("out.txt"), 0640u);
      }
      trace = clean.trace;
    }
    ForEachFault(trace, [&](FaultPlan& plan) {
      if (existed) WriteFileBytes("out.txt", kOriginal, 0640);
      int code = RunWithPlan(plan, work);
      ASSERT_TRUE(plan.injected);
      EXPECT_GT(code, 0);
      ExpectOldOrNewOrNothing("out.txt", kOriginal, kNewCopy, existed);
    });
  }
}

// ---- Output files ----

TEST(OutputFile, CreatesOrReplacesAndKeepsTheReplacedFilesMode) {
  ScopedTempDir dir;
  WriteFileBytes("old.txt", "old contents, longer\r\n", 0640);
  const mode_t mask = umask(022);
  for (const char* name : {"old.txt", "new.txt"}) {
    OutputFile output = BeginOutputFile(name);
    WriteLine(output.out(), name);
    EXPECT_FALSE(ReadFileBytes("old.txt").empty());  // nothing replaced before the commit
    CommitOutputFile(output);
    EXPECT_EQ(ReadFileBytes(name), std::string(name) + "\r\n");
  }
  umask(mask);
  EXPECT_EQ(ModeOf("old.txt"), 0640u);
  EXPECT_EQ(ModeOf("new.txt"), 0644u);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"new.txt", "old.txt"}));
}

// The bits are those the file had when it was found writable at the begin,
// not those it was given while the output was written.
TEST(OutputFile, TheReplacedFilesModeIsTheOneItHadAtTheBegin) {
  ScopedTempDir dir;
  WriteFileBytes("old.txt", "old\r\n", 0640);
  OutputFile output = BeginOutputFile("old.txt");
  WriteLine(output.out(), "new");
  ASSERT_EQ(chmod("old.txt", 0604), 0);
  CommitOutputFile(output);
  EXPECT_EQ(ReadFileBytes("old.txt"), "new\r\n");
  EXPECT_EQ(ModeOf("old.txt"), 0640u);
}

TEST(OutputFile, AReadOnlyFileOrAMissingDirectoryIsRefusedBeforeAnythingIsWritten) {
  ScopedTempDir dir;
  WriteFileBytes("ro.txt", "kept", 0444);
  EXPECT_EQ(DosCodeOf([] { BeginOutputFile("ro.txt"); }), 5);
  // The missing directory first looks like a new file, since stat gives ENOENT for both; making
  // the temporary copy is what fails with 3.
  EXPECT_EQ(DosCodeOf([] { BeginOutputFile("nodir/x.txt"); }), 3);
  EXPECT_EQ(ReadFileBytes("ro.txt"), "kept");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"ro.txt"});
}

TEST(OutputFile, WithoutItsOwnSyncAndTheFileSystemSyncedOnce) {
  ScopedTempDir dir;
  FaultPlan plan;
  EXPECT_EQ(RunWithPlan(plan,
                        [] {
                          for (const char* name : {"1.msg", "2.msg"}) {
                            OutputFile output = BeginOutputFile(name, {.sync = false});
                            WriteLine(output.out(), name);
                            CommitOutputFile(output);
                          }
                          SyncFileSystemOf(".");
                        }),
            0);
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "fsync"), 0);
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "syncfs"), 1);
  EXPECT_EQ(ReadFileBytes("2.msg"), "2.msg\r\n");
  EXPECT_EQ(DosCodeOf([] { SyncFileSystemOf("nodir/x"); }), 3);
}

// Many rewrites in place with their directory synced once at the end: one
// sync per copy, one for the directory, and every copy in place.
}  // namespace
}  // namespace sysopkit
