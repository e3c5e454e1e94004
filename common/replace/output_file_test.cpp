#include "common/replace/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/bounded_string.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/testing/fault_plan.h"
#include "common/files/file_policy.h"
#include "common/replace/new_output_file.h"
#include "common/replace/rewrite.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// More than one buffer each way, so that reads and writes come several times.
const std::string kOriginal = NumberedLines(12000, "original");
const std::string kNewCopy = UpperCase(kOriginal);

TEST(OutputFile, EachFailedCallLeavesTheOldFileOrTheNewOne) {
  for (const bool later : {false, true})
    for (bool existed : {true, false}) {
      SCOPED_TRACE(std::string(existed ? "replacing a file" : "a new file") +
                   (later ? ", its rename waiting for one sync" : ""));
      auto work = [later] {
        if (!later) {
          OutputFile output = BeginOutputFile("out.txt");
          WriteText(output.out(), kNewCopy);
          CommitOutputFile(output);
          return;
        }
        WaitingCopies waiting;
        OutputFile output = BeginOutputFile("out.txt", {.sync = false});
        WriteText(output.out(), kNewCopy);
        CommitOutputFileLater(output, waiting);
        PutWaitingCopies(waiting, ".", "out.txt");
        SyncFileSystemOf(".");
      };
      ExpectEachFaultLeavesOldOrNew("out.txt", kOriginal, kNewCopy, existed, work);
    }
}

// ---- Output files ----

// A copy that waits keeps the file as it was until the sync and the rename;
// one whose file became read-only meanwhile is refused, and goes.
TEST(OutputFile, AWaitingCopyTakesTheNameOnlyWhenPutInPlace) {
  ScopedTempDir dir;
  WriteFileBytes("a.txt", kOriginal, 0640);
  WriteFileBytes("b.txt", kOriginal, 0640);
  WaitingCopies waiting;
  for (const char* name : {"a.txt", "b.txt"}) {
    OutputFile output = BeginOutputFile(name, {.sync = false});
    WriteText(output.out(), kNewCopy);
    CommitOutputFileLater(output, waiting);
    EXPECT_FALSE(output.active());
  }
  EXPECT_TRUE(IsWaiting(waiting, "b.txt"));
  EXPECT_TRUE(ReadFileBytes("a.txt") == kOriginal);
  EXPECT_EQ(DirectoryNames().size(), 4u);  // the two files and their copies
  ASSERT_EQ(chmod("b.txt", 0444), 0);
  FaultPlan plan;
  EXPECT_EQ(RunWithPlan(plan, [&] { PutWaitingCopies(waiting, ".", "a.txt"); }), kErrAccessDenied);
  EXPECT_EQ(plan.trace.front(), "open");  // the sync first: open, syncfs, close
  EXPECT_EQ(plan.trace[1], "syncfs");
  EXPECT_TRUE(ReadFileBytes("a.txt") == kNewCopy);
  EXPECT_EQ(ModeOf("a.txt"), 0640u);
  EXPECT_TRUE(ReadFileBytes("b.txt") == kOriginal);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(waiting.copies.empty());
}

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
  EXPECT_EQ(DosCodeOf([] { BeginOutputFile("nodir/x.txt"); }), 3);
  EXPECT_EQ(ReadFileBytes("ro.txt"), "kept");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"ro.txt"});
}

// The file made read-only at the next fsync (of the new copy), as the
// sysop's chmod that comes while the copy is synced; nullptr: none.
const char* g_read_only_at_fsync = nullptr;

SysCalls ReadOnlyAtFsyncCalls() {
  SysCalls calls = HostSysCalls();
  calls.fsync = [](int fd) {
    if (g_read_only_at_fsync != nullptr) chmod(std::exchange(g_read_only_at_fsync, nullptr), 0444);
    return HostSysCalls().fsync(fd);
  };
  return calls;
}

// A file that became read-only after the output file was begun is read
// again at the commit: it stays as it was, and the copy goes.
TEST(OutputFile, AFileMadeReadOnlyWhileItsCopyIsWrittenIsRefusedAtTheCommit) {
  const SysCalls calls = ReadOnlyAtFsyncCalls();
  for (bool at_fsync : {false, true}) {
    SCOPED_TRACE(at_fsync ? "while the copy is synced" : "while the copy is written");
    ScopedTempDir dir;
    WriteFileBytes("out.txt", kOriginal, 0640);
    OutputFile output = BeginOutputFile("out.txt");
    WriteText(output.out(), kNewCopy);
    if (at_fsync) {
      g_read_only_at_fsync = "out.txt";
    } else {
      ASSERT_EQ(chmod("out.txt", 0444), 0);
    }
    try {
      ScopedSysCalls scoped(calls);
      CommitOutputFile(output);
      ADD_FAILURE() << "a read-only file was replaced";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrAccessDenied);
      EXPECT_EQ(error.operation, "replace");
      EXPECT_EQ(error.reason, kReadOnlyReason);
    }
    g_read_only_at_fsync = nullptr;
    EXPECT_FALSE(output.active());
    EXPECT_TRUE(ReadFileBytes("out.txt") == kOriginal);
    EXPECT_EQ(ModeOf("out.txt"), 0444u);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"out.txt"});
  }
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

// An output name that is a symbolic link: the file is made, or replaced,
// where the link leads, in that directory, also when nothing has that name
// yet; the link stays as it was.
TEST(OutputFile, ALinkIsFollowedToWhereItLeadsAlsoToANameNotYetThere) {
  struct Kind {
    const char* what;
    void (*write)(const std::string& name);
  };
  const Kind kinds[] = {
      {"output file",
       [](const std::string& name) {
         OutputFile output = BeginOutputFile(name);
         WriteLine(output.out(), "new");
         CommitOutputFile(output);
       }},
      {"output file made under its new name",
       [](const std::string& name) {
         // Nothing has the name the link holds: the link itself is a name
         // taken, so the file is replaced where the link leads.
         ASSERT_FALSE(BeginNewOutputFileHost(HostPath(name), name));
         OutputFile output = BeginOutputFileHost(HostPath(name), name);
         WriteLine(output.out(), "new");
         CommitOutputFile(output);
       }},
      {"rewrite by an outside program",
       [](const std::string& name) {
         Rewrite rewrite = BeginRewriteByNameHost(HostPath(name), name, "TEMP.@@@");
         WriteFileBytes(rewrite.temp_host(), "new\r\n");
         CommitRewriteByName(rewrite);
       }},
  };
  struct Case {
    const char* link;  // the output name, a link
    std::string to;    // what the link holds
    const char* file;  // where the new file must stand
    std::vector<std::string> in_real;
  };
  for (const Kind& kind : kinds) {
    const Case cases[] = {
        {"out.lst", "real/old.txt", "real/old.txt", {"old.txt"}},
        {"out.lst", "real/new.txt", "real/new.txt", {"new.txt", "old.txt"}},
        {"sub/out.lst", "../real/up.txt", "real/up.txt", {"old.txt", "up.txt"}},
        {"out.lst", "hop", "real/chain.txt", {"chain.txt", "old.txt"}},        // hop leads on
        {"out.lst", "/real/abs.txt", "real/abs.txt", {"abs.txt", "old.txt"}},  // under dir.path
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ": " + c.link + " -> " + c.to);
      ScopedTempDir dir;
      ASSERT_EQ(mkdir("real", 0755), 0);
      ASSERT_EQ(mkdir("sub", 0755), 0);
      WriteFileBytes("real/old.txt", "old\r\n");
      ASSERT_EQ(symlink("real/chain.txt", "hop"), 0);
      const std::string to = c.to.starts_with("/") ? dir.path + c.to : c.to;
      ASSERT_EQ(symlink(to.c_str(), c.link), 0);
      kind.write(c.link);
      EXPECT_EQ(ReadFileBytes(c.file), "new\r\n");
      char held[512] = {};
      ASSERT_GT(readlink(c.link, held, sizeof held - 1), 0) << "the link is gone";
      EXPECT_EQ(std::string(held), to);
      EXPECT_EQ(DirectoryNames("real"), c.in_real);
    }
    // Where the link leads to a missing directory, or round in a loop,
    // nothing is made and the link stays.
    ScopedTempDir dir;
    ASSERT_EQ(symlink("nodir/x.txt", "out.lst"), 0);
    ASSERT_EQ(symlink("loop", "loop"), 0);
    EXPECT_EQ(DosCodeOf([&] { kind.write("out.lst"); }), kErrPathNotFound) << kind.what;
    EXPECT_NE(DosCodeOf([&] { kind.write("loop"); }), -1) << kind.what;
    EXPECT_EQ(DirectoryNames("."), (std::vector<std::string>{"loop", "out.lst"})) << kind.what;
    struct stat st {};
    EXPECT_TRUE(lstat("out.lst", &st) == 0 && S_ISLNK(st.st_mode)) << kind.what;
    EXPECT_TRUE(lstat("loop", &st) == 0 && S_ISLNK(st.st_mode)) << kind.what;
  }
}

}  // namespace
}  // namespace sysopkit
