/*
 * Checks output files written straight under a free name, judging the outcome mainly by what the
 * directory holds afterwards. One test records the system calls of a clean run, then repeats the
 * work with faults planned from that record. Others swap in failing calls, raise a break or change
 * the directory midway. The umask and a pending break belong to the whole process, so the tests
 * that touch them set them back.
 */
#include "common/replace/new_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/bounded_string.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/testing/fault_plan.h"
#include "common/replace/output_file.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// More than one buffer each way, so that reads and writes come several times.
const std::string kOriginal = NumberedLines(12000, "original");
const std::string kNewCopy = UpperCase(kOriginal);

// ---- Output files made under a new name: every failed call ----

TEST(NewOutputFile, EachFailedCallLeavesNoFileOrTheWholeNewOne) {
  // Runs once cleanly and again for each fault, so it names its file relative to the directory of
  // the moment and keeps nothing between runs.
  auto work = [] {
    std::optional<NewOutputFile> made = BeginNewOutputFileHost("new.txt", "NEW.TXT");
    ASSERT_TRUE(made);
    WriteText(made->out(), kNewCopy);
    CommitNewOutputFile(*made);
  };
  std::vector<std::string> trace;
  {
    ScopedTempDir dir;
    FaultPlan clean;
    ASSERT_EQ(RunWithPlan(clean, work), 0);
    ASSERT_TRUE(ReadFileBytes("new.txt") == kNewCopy);
    trace = clean.trace;
  }
  // Guards the loop below: a kind of call missing from the trace would get no fault, and its
  // failure path would pass untested.
  EXPECT_EQ(KindsNeverCalled(trace, {"open", "write", "fsync", "close"}),
            std::vector<std::string>{});
  ForEachFault(trace, [&](FaultPlan& plan) {
    const int code = RunWithPlan(plan, work);
    // A plan that never fired would prove nothing about failures. The clean run returned 0, so a
    // code above 0 means the fault was reported, not swallowed.
    ASSERT_TRUE(plan.injected);
    EXPECT_GT(code, 0);
    const std::vector<std::string> left = DirectoryNames();
    // Leaves only this lambda; the next fault still gets its turn.
    if (left.empty()) return;
    // Only a failure after the close (the directory's sync) leaves it.
    EXPECT_EQ(left, std::vector<std::string>{"new.txt"});
    EXPECT_TRUE(ReadFileBytes("new.txt") == kNewCopy);
  });
}

// ---- Output files made under a new name ----

TEST(NewOutputFile, ANewNameIsMadeUnderItAndAnExistingOneGoesThroughATemporaryFile) {
  ScopedTempDir dir;
  // Fixes the bits a new file gets whatever the caller's umask: 0666 without 022 is the 0644
  // expected below.
  const mode_t mask = umask(022);
  std::optional<NewOutputFile> made = BeginNewOutputFileHost("new.txt", "NEW.TXT", {.sync = false});
  ASSERT_TRUE(made);
  WriteLine(made->out(), "new");
  Flush(made->out());
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"new.txt"});  // no temporary file
  CommitNewOutputFile(*made);
  EXPECT_EQ(ReadFileBytes("new.txt"), "new\r\n");
  EXPECT_EQ(ModeOf("new.txt"), 0644u);

  // 0640 differs from the 0644 a new file would get here, so the last mode check can tell bits
  // carried over from default ones.
  WriteFileBytes("old.txt", "old\r\n", 0640);
  // A name taken is not made: it is replaced as an output file.
  EXPECT_FALSE(BeginNewOutputFileHost("old.txt", "OLD.TXT"));
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"new.txt", "old.txt"}));
  OutputFile replaced = BeginOutputFileHost("old.txt", "OLD.TXT");
  WriteLine(replaced.out(), "replaced");
  Flush(replaced.out());
  EXPECT_EQ(ReadFileBytes("old.txt"), "old\r\n");  // whole until the rename
  EXPECT_EQ(DirectoryNames().size(), 3u);          // new.txt, old.txt and the copy
  CommitOutputFile(replaced);
  EXPECT_EQ(ReadFileBytes("old.txt"), "replaced\r\n");
  EXPECT_EQ(ModeOf("old.txt"), 0640u);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"new.txt", "old.txt"}));
  umask(mask);
}

TEST(NewOutputFile, AFileMadeUnderItsNewNameGoesWhenItIsNotCommitted) {
  SysCalls full_disk = HostSysCalls();
  full_disk.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  SysCalls failing_close = HostSysCalls();
  // Closes the descriptor for real before reporting failure, so none leaks into later cases; errno
  // is set last because the real close may change it.
  failing_close.close = [](int fd) {
    HostSysCalls().close(fd);
    errno = EIO;
    return -1;
  };
  // The work is a plain function pointer, which only a lambda without captures converts to, so the
  // call tables come in as parameters.
  struct Case {
    const char* what;
    void (*work)(const SysCalls& full_disk, const SysCalls& failing_close);
    bool raises;
  };
  const Case cases[] = {
      {"abandoned",
       [](const SysCalls&, const SysCalls&) {
         NewOutputFile rewrite = *BeginNewOutputFileHost("new.txt", "NEW.TXT");
         WriteLine(rewrite.out(), "part");
         Flush(rewrite.out());
         AbandonNewOutputFile(rewrite);
       },
       false},
      {"Ctrl-Break while writing",
       [](const SysCalls&, const SysCalls&) {
         NewOutputFile rewrite = *BeginNewOutputFileHost("new.txt", "NEW.TXT");
         WriteLine(rewrite.out(), "part");
         Flush(rewrite.out());
         // The handler has run by the time raise returns, so CheckBreak throws at once. The commit
         // is not reached, and removing the file is left to the unwinding of rewrite.
         raise(SIGINT);
         CheckBreak();
         CommitNewOutputFile(rewrite);
       },
       true},
      {"a full disk at the commit",
       [](const SysCalls& calls, const SysCalls&) {
         NewOutputFile rewrite = *BeginNewOutputFileHost("new.txt", "NEW.TXT");
         WriteLine(rewrite.out(), "part");
         // Installed after the begin and the short line, so that the failure meets the commit.
         // Declared after rewrite, it is also destroyed first, before the clean-up of rewrite
         // runs.
         ScopedSysCalls failing(calls);
         CommitNewOutputFile(rewrite);
       },
       true},
      {"a close that fails",
       [](const SysCalls&, const SysCalls& calls) {
         NewOutputFile rewrite = *BeginNewOutputFileHost("new.txt", "NEW.TXT", {.sync = false});
         WriteLine(rewrite.out(), "part");
         ScopedSysCalls failing(calls);
         CommitNewOutputFile(rewrite);
       },
       true},
  };
  // Has to precede the cases: without a handler, SIGINT would end the test program.
  InstallBreakHandler();
  for (const Case& c : cases) {
    ScopedTempDir dir;
    bool raised = false;
    try {
      c.work(full_disk, failing_close);
    } catch (const CtrlBreak&) {
      raised = true;
    } catch (const DosError&) {
      raised = true;
    }
    // Clears the break raised by the second case, which would otherwise still be pending in the
    // cases after it.
    ResetBreak();
    EXPECT_EQ(raised, c.raises) << c.what;
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{}) << c.what;
  }
}

TEST(NewOutputFile, WhatOthersPutUnderTheNameMeanwhileStaysAndLeaveKeepsThePart) {
  ScopedTempDir dir;
  {
    NewOutputFile rewrite = *BeginNewOutputFileHost("new.txt", "NEW.TXT");
    // Unlinking first makes the next write create a separate file instead of changing the one
    // rewrite made; an abandon that went by name alone would delete it.
    ASSERT_EQ(unlink("new.txt"), 0);
    WriteFileBytes("new.txt", "theirs\r\n");
    AbandonNewOutputFile(rewrite);
  }
  EXPECT_EQ(ReadFileBytes("new.txt"), "theirs\r\n");
  // The name must be free again: a taken one yields an empty optional, which the next begin
  // dereferences.
  ASSERT_EQ(unlink("new.txt"), 0);
  {
    NewOutputFile rewrite = *BeginNewOutputFileHost("new.txt", "NEW.TXT");
    // Not flushed here, so the check at the end also shows that leaving writes out the buffered
    // text.
    WriteLine(rewrite.out(), "so far");
    LeaveNewOutputFile(rewrite);
  }
  EXPECT_EQ(ReadFileBytes("new.txt"), "so far\r\n");
}

TEST(NewOutputFile, AMissingDirectoryIsError3) {
  ScopedTempDir dir;
  // A missing directory raises, unlike a taken name, which only returns no value.
  EXPECT_EQ(DosCodeOf([] { BeginNewOutputFileHost("none/new.txt", "NONE\\NEW.TXT"); }),
            kErrPathNotFound);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{});
}

}  // namespace
}  // namespace sysopkit
