#include "dosarc/store_and_erase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/host/sys_calls.h"
#include "common/testing/fault_plan.h"
#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"
#include "dosarc/arc_job.h"
#include "dosarc/arc_run.h"

namespace sysopkit {
namespace {

// arc writes what it stores to the standard output it is given, ours: the
// test's log gets none of it.
struct QuietStdout {
  QuietStdout() : saved(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
  int saved;
};

// What a run gave: its exit code, or the code of the DosError it raised.
struct Ended {
  int code = 0;
  std::string err;
};

Ended RunWith(FaultPlan& plan, const std::vector<std::string>& params) {
  QuietStdout quiet;
  Captured err;
  Ended ended;
  int result = 0;
  ended.code = RunWithPlan(plan, [&] { result = RunDosarc(params, stdout, err.file); });
  if (ended.code == 0) ended.code = result;
  ended.err = err.Text();
  return ended;
}

// Whether the archive holds the file's bytes as its member of that name.
bool ArchiveHolds(const std::string& archive, const std::string& name, const std::string& bytes) {
  ArcJob job;
  job.archive = archive;
  const ArcRun printed = RunArc(ArcPrintArguments(job, name), true);
  return printed.status == 0 && IsStoredCopy(printed.out, bytes);
}

// A wrong command line, or one that leaves no file to store, runs no arc
// (which would take every file of the directory) and touches no file.
TEST(DosarcRunTest, NoArcRunsWithoutAFileToStore) {
  ScopedTempDir dir;
  ScopedEnv arc("SYSOPKIT_ARC", (dir.path + "/no-arc").c_str());
  mkdir("oldmail", 0755);
  WriteFileBytes("oldmail/LONGER-THAN-12.MAI", "long\r\n");
  const std::string archive = dir.path + "/OLDMAIL";
  const std::string usage =
      "usage: dosarc U|M ARCHIVE FILESPEC...\n"
      "  U  store the files in ARCHIVE (.ARC added when it has no extension), keep them\n"
      "  M  store the files, then delete each one that the archive holds\n";
  struct Case {
    std::vector<std::string> params;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{}, 1, usage},
      {{"M", archive}, 1, usage},
      {{"X", archive, dir.path + "/oldmail/*.MAI"}, 1, usage},
      {{"UM", archive, dir.path + "/oldmail/*.MAI"}, 1, usage},
      {{"m", archive, dir.path + "/oldmail/*.ZZZ"}, 0, ""},
      {{"U", archive, dir.path + "/nowhere/*.MAI"}, 0, ""},
      {{"M", archive, dir.path + "/oldmail/LONGER-THAN-12.MAI"},
       1,
       "dosarc: " + dir.path +
           "/oldmail/LONGER-THAN-12.MAI is passed over: a name longer than 12 characters, "
           "which an ARC archive cannot hold; the file stays\n"},
      {{"U", archive, dir.path + "/oldmail"},
       0,
       "dosarc: " + dir.path + "/oldmail is passed over: not a regular file\n"},
  };
  for (const Case& c : cases) {
    FaultPlan plan;
    const Ended ended = RunWith(plan, c.params);
    EXPECT_EQ(ended.code, c.code) << testing::PrintToString(c.params);
    EXPECT_EQ(ended.err, c.err) << testing::PrintToString(c.params);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"oldmail"});
    EXPECT_EQ(ReadFileBytes("oldmail/LONGER-THAN-12.MAI"), "long\r\n");
  }
}

// An archive of one older member, C.MAI, and two mail files beside it.
struct DosarcMove : ::testing::Test {
  DosarcMove() : arc("SYSOPKIT_ARC", nullptr) {}

  void SetUp() override {
    if (access("/usr/bin/arc", X_OK) != 0) GTEST_SKIP() << "Debian's arc is not installed";
  }

  // Makes the files in the current directory; gives the archive's path.
  std::string MakeFiles() {
    const std::string here = std::filesystem::current_path().string();
    mkdir("oldmail", 0755);
    WriteFileBytes("oldmail/C.MAI", kMail[2]);
    FaultPlan clean;
    EXPECT_EQ(RunWith(clean, {"U", here + "/OLDMAIL", here + "/oldmail/C.MAI"}).code, 0);
    unlink("oldmail/C.MAI");
    WriteFileBytes("oldmail/A.MAI", kMail[0]);
    WriteFileBytes("oldmail/B.MAI", kMail[1]);
    return here + "/OLDMAIL.ARC";
  }
  std::vector<std::string> MoveParams() const {
    const std::string here = std::filesystem::current_path().string();
    return {"M", here + "/OLDMAIL", here + "/oldmail/*.MAI"};
  }

  const std::string kMail[3] = {"first\r\n", std::string(3000, 's') + "\r\n", "older\r\n"};
  ScopedEnv arc;
};

TEST_F(DosarcMove, ACleanMoveStoresEachFileAndErasesIt) {
  ScopedTempDir dir;
  const std::string archive = MakeFiles();
  FaultPlan clean;
  const Ended ended = RunWith(clean, MoveParams());
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(DirectoryNames("oldmail"), std::vector<std::string>{});
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"OLDMAIL.ARC", "oldmail"}));
  EXPECT_TRUE(ArchiveHolds(archive, "A.MAI", kMail[0]));
  EXPECT_TRUE(ArchiveHolds(archive, "B.MAI", kMail[1]));
  EXPECT_TRUE(ArchiveHolds(archive, "C.MAI", kMail[2]));
  // The erases are on disk when the run ends: the mail directory synced once,
  // after the last of them.
  const auto last_erase = std::find(clean.trace.rbegin(), clean.trace.rend(), "unlink");
  ASSERT_NE(last_erase, clean.trace.rend());
  EXPECT_EQ(std::count(clean.trace.rbegin(), last_erase, "fsync"), 1);
}

// Each call of a clean move fails in turn: every mail file stays whole where
// it was, or the archive holds its whole copy; the archive is whole, old or
// new, and keeps its older member; a file that stays is reported.
TEST_F(DosarcMove, EachFailedCallLeavesEveryFileOrItsWholeCopyInTheArchive) {
  FaultPlan clean;
  {
    ScopedTempDir dir;
    MakeFiles();
    ASSERT_EQ(RunWith(clean, MoveParams()).code, 0);
  }
  EXPECT_EQ(KindsNeverCalled(clean.trace, {"open", "read", "write", "fsync", "fchmod", "fchown",
                                           "rename", "close", "unlink", "flock"}),
            std::vector<std::string>{});
  ForEachFault(clean.trace, [&](FaultPlan& plan) {
    const std::string archive = MakeFiles();
    const Ended ended = RunWith(plan, MoveParams());
    ASSERT_TRUE(plan.injected);
    EXPECT_GE(ended.code, 0) << "a failure reported without its reason";
    const char* names[] = {"A.MAI", "B.MAI"};
    for (int i = 0; i < 2; ++i) {
      const std::string file = std::string("oldmail/") + names[i];
      if (FileExists(file)) {
        EXPECT_EQ(ReadFileBytes(file), kMail[i]) << file;
        EXPECT_NE(ended.code, 0) << file << " stays, and the run said nothing";
      } else {
        EXPECT_TRUE(ArchiveHolds(archive, names[i], kMail[i])) << file << " is lost";
      }
    }
    EXPECT_TRUE(ArchiveHolds(archive, "C.MAI", kMail[2])) << "the archive lost its older member";
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"OLDMAIL.ARC", "oldmail"}));
  });
}

// A dosarc that skips one kind of sync: the fsync of a directory, or of a
// file, does nothing and says it did. The table under it is the one in use
// when it is put in place (the power cut's recorder). The seam's calls are
// plain function pointers, so that table and the choice are kept in two
// statics, set anew by each one made.
struct SkippedSyncs {
  explicit SkippedSyncs(bool directories) : calls(Sys()) {
    Under() = Sys();
    SkipDirectories() = directories;
    calls.fsync = [](int fd) {
      struct stat st {};
      if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == SkipDirectories()) return 0;
      return Under().fsync(fd);
    };
    scoped.emplace(calls);
  }
  static SysCalls& Under() {
    static SysCalls under = HostSysCalls();
    return under;
  }
  static bool& SkipDirectories() {
    static bool skip = false;
    return skip;
  }
  SysCalls calls;
  std::optional<ScopedSysCalls> scoped;
};

// A cut after any call of a run, and of the arc it starts, leaves every mail
// file whole where it was or in the archive, and the archive whole, old or
// new, with its older member; a run that ended with 0 is on disk. The run is
// oldmail's: its two command tails, over \BBS\OLDMAIL.ARC and the mail files
// of \BBS\OLDMAIL, two directories. A dosarc that skips the sync of the
// archive's data or of its name before the erases must fail the check.
TEST_F(DosarcMove, EveryPowerCutLeavesEachMailFileOrItsWholeCopyInTheArchive) {
  enum class Skip { kNothing, kDirectorySyncs, kFileSyncs };
  struct Case {
    const char* command;
    Skip skip;
    const char* broken;  // what the first broken state names; "" when every state holds
  };
  const Case cases[] = {
      {"U", Skip::kNothing, ""},
      {"M", Skip::kNothing, ""},
      // The erase reaches the disk before the archive's new name.
      {"M", Skip::kDirectorySyncs,
       "unlink(BBS/OLDMAIL/A.MAI), state one entry: unlink(BBS/OLDMAIL/A.MAI): A.MAI is lost"},
      // The archive's new name reaches the disk before its data.
      {"M", Skip::kFileSyncs,
       "rename(BBS/DOSARC.@@@ -> BBS/OLDMAIL.ARC), state entries, no data: \"BBS/OLDMAIL.ARC\" "
       "holds 0 bytes"},
  };
  const char* names[] = {"A.MAI", "B.MAI"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.skip == Skip::kNothing          ? ""
                                           : c.skip == Skip::kDirectorySyncs ? ", no directory sync"
                                                                             : ", no file sync"));
    ScopedTempDir dir;
    ScopedEnv root("SYSOPKIT_ROOT", dir.path.c_str());
    ASSERT_EQ(mkdir("BBS", 0755), 0);
    ASSERT_EQ(mkdir("BBS/OLDMAIL", 0755), 0);
    WriteFileBytes("BBS/OLDMAIL/C.MAI", kMail[2]);
    FaultPlan clean;
    ASSERT_EQ(RunWith(clean, {"U", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\C.MAI"}).code, 0);
    ASSERT_EQ(unlink("BBS/OLDMAIL/C.MAI"), 0);
    WriteFileBytes("BBS/OLDMAIL/A.MAI", kMail[0]);
    WriteFileBytes("BBS/OLDMAIL/B.MAI", kMail[1]);
    const std::string archive = dir.path + "/BBS/OLDMAIL.ARC";
    const std::string old_archive = ReadFileBytes(archive);
    const PowerCutRun run =
        RecordPowerCut(dir.path,
                       [&] {
                         std::optional<SkippedSyncs> skipped;
                         if (c.skip != Skip::kNothing)
                           skipped.emplace(c.skip == Skip::kDirectorySyncs);
                         QuietStdout quiet;
                         Captured err;
                         return RunDosarc({c.command, "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"},
                                          stdout, err.file);
                       },
                       {.other_programs = true});
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(FileExists("BBS/OLDMAIL/A.MAI"), *c.command == 'U');
    const std::string new_archive = ReadFileBytes(archive);
    // What each archive found in a state holds, looked up once.
    std::map<std::string, std::map<int, bool>> holds;
    const auto archive_holds = [&](const std::string& bytes, int member) {
      auto& known = holds[bytes];
      if (known.count(member) == 0) {
        WriteFileBytes("state.arc", bytes);
        known[member] = ArchiveHolds(dir.path + "/state.arc", member < 2 ? names[member] : "C.MAI",
                                     kMail[member]);
      }
      return known[member];
    };
    ASSERT_TRUE(archive_holds(new_archive, 0));
    ASSERT_TRUE(archive_holds(new_archive, 1));
    const std::string broken = FirstBrokenState(run, [&](const FileImage& disk) {
      std::string wrong = OldOrNew(disk, "BBS/OLDMAIL.ARC", old_archive, new_archive);
      if (!wrong.empty()) return wrong;
      const std::string& in_archive = disk.at("BBS/OLDMAIL.ARC");
      if (!archive_holds(in_archive, 2)) return std::string("the archive lost C.MAI");
      for (int i = 0; i < 2; ++i) {
        const auto mail = disk.find(std::string("BBS/OLDMAIL/") + names[i]);
        if (mail != disk.end() && mail->second == kMail[i]) continue;
        if (!archive_holds(in_archive, i)) return std::string(names[i]) + " is lost";
      }
      return std::string();
    });
    if (*c.broken == '\0') {
      EXPECT_EQ(broken, "");
      EXPECT_EQ(ChangesNotDurable(run), "");
    } else {
      EXPECT_NE(broken.find(c.broken), std::string::npos) << broken;
    }
  }
}

}  // namespace
}  // namespace sysopkit
