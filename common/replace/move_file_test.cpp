#include "common/replace/move_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/bounded_string.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/erase.h"
#include "common/testing/fault_plan.h"
#include "common/files/file_kind.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// More than one buffer each way, so that reads and writes come several times.
const std::string kOriginal = NumberedLines(12000, "original");

// Every kind of call a move across file systems makes is in the trace of a
// clean run.
void ExpectEveryKindCalled(const std::vector<std::string>& trace) {
  EXPECT_EQ(KindsNeverCalled(
                trace, {"open", "read", "write", "fsync", "fchmod", "fchown", "rename", "close"}),
            std::vector<std::string>{});
}

// A move across file systems, the rename between them failing with EXDEV.
TEST(MoveFile, EachFailedCallOfAMoveAcrossFileSystemsLeavesTheFileInOnePlaceAtLeast) {
  auto setup = [] {
    ASSERT_EQ(mkdir("from", 0755), 0);
    ASSERT_EQ(mkdir("to", 0755), 0);
    WriteFileBytes("from/a.mai", kOriginal, 0640);
    timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "from/a.mai", old_times, 0), 0);
  };
  FaultPlan clean;
  std::vector<std::string> trace;
  {
    ScopedTempDir dir;
    setup();
    clean.cross_device_from = HostPath("from/a.mai");
    ASSERT_EQ(RunWithPlan(clean, [] { MoveFile("from/a.mai", "to/a.mai"); }), 0);
    EXPECT_FALSE(FileExists("from/a.mai"));
    EXPECT_TRUE(ReadFileBytes("to/a.mai") == kOriginal);
    EXPECT_EQ(ModeOf("to/a.mai"), 0640u);
    struct stat st {};
    ASSERT_EQ(stat("to/a.mai", &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(DirectoryNames("to"), std::vector<std::string>{"a.mai"});
    trace = clean.trace;
  }
  ExpectEveryKindCalled(trace);
  ForEachFault(trace, [&](FaultPlan& plan) {
    setup();
    plan.cross_device_from = HostPath("from/a.mai");
    int code = RunWithPlan(plan, [] { MoveFile("from/a.mai", "to/a.mai"); });
    ASSERT_TRUE(plan.injected);
    EXPECT_GT(code, 0);
    const bool in_from = FileExists("from/a.mai");
    const bool in_to = FileExists("to/a.mai");
    EXPECT_TRUE(in_from || in_to) << "the file is gone";
    if (in_from) {
      EXPECT_TRUE(ReadFileBytes("from/a.mai") == kOriginal);
    }
    if (in_to) {
      EXPECT_TRUE(ReadFileBytes("to/a.mai") == kOriginal);
    }
    const std::vector<std::string> in_to_names =
        in_to ? std::vector<std::string>{"a.mai"} : std::vector<std::string>{};
    EXPECT_EQ(DirectoryNames("to"), in_to_names);
  });
}

// A move that replaces, across file systems, over a file of the name: each
// failed call leaves the file moved whole in one place at least, and the
// file it replaces as it was until the move's copy takes its name.
TEST(MoveFile, EachFailedCallOfAReplacingMoveKeepsTheOriginalOrItsCopyUnderTheName) {
  const std::string kThere = "the file that was there\r\n";
  MoveRules replace;
  replace.replace_existing = true;
  auto setup = [&] {
    ASSERT_EQ(mkdir("from", 0755), 0);
    ASSERT_EQ(mkdir("to", 0755), 0);
    WriteFileBytes("from/a.mai", kOriginal, 0640);
    WriteFileBytes("to/a.mai", kThere);
  };
  auto work = [&] { MoveFile("from/a.mai", "to/a.mai", replace); };
  FaultPlan clean;
  std::vector<std::string> trace;
  {
    ScopedTempDir dir;
    setup();
    clean.cross_device_from = HostPath("from/a.mai");
    ASSERT_EQ(RunWithPlan(clean, work), 0);
    EXPECT_FALSE(FileExists("from/a.mai"));
    EXPECT_TRUE(ReadFileBytes("to/a.mai") == kOriginal);
    EXPECT_EQ(ModeOf("to/a.mai"), 0640u);
    EXPECT_EQ(DirectoryNames("to"), std::vector<std::string>{"a.mai"});
    trace = clean.trace;
  }
  ExpectEveryKindCalled(trace);
  ForEachFault(trace, [&](FaultPlan& plan) {
    setup();
    plan.cross_device_from = HostPath("from/a.mai");
    EXPECT_GT(RunWithPlan(plan, work), 0);
    ASSERT_TRUE(plan.injected);
    EXPECT_EQ(DirectoryNames("to"), std::vector<std::string>{"a.mai"});
    const std::string there = ReadFileBytes("to/a.mai");
    EXPECT_TRUE(there == kThere || there == kOriginal) << "to/a.mai is neither file";
    if (FileExists("from/a.mai")) {
      EXPECT_TRUE(ReadFileBytes("from/a.mai") == kOriginal);
    } else {
      EXPECT_TRUE(there == kOriginal) << "the file is gone";
    }
  });
}

// ---- Moves ----

// Within one file system a move is a rename that never replaces; across
// file systems a move refused is refused before anything is copied.
TEST(MoveFile, NeverReplacesWithinOrAcrossFileSystems) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("to", 0755), 0);
  WriteFileBytes("a.mai", "a");
  WriteFileBytes("b.mai", "b");
  WriteFileBytes("to/b.mai", "there");
  WriteFileBytes("ro.mai", "ro", 0444);
  MoveFile("a.mai", "to\\a.mai");
  EXPECT_EQ(ReadFileBytes("to/a.mai"), "a");
  EXPECT_FALSE(FileExists("a.mai"));
  struct {
    const char* from;
    const char* to;
    int code;
  } const refused[] = {
      {"b.mai", "to/b.mai", 5},       {"ro.mai", "to/ro.mai", 5},  {"missing.mai", "to/m.mai", 2},
      {"nodir/x.mai", "to/x.mai", 3}, {"b.mai", "nodir/b.mai", 3},
  };
  for (const bool across : {false, true}) {
    for (const auto& c : refused) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to + (across ? ", across file systems" : ""));
      FaultPlan plan;
      if (across) plan.cross_device_from = HostPath(c.from);
      EXPECT_EQ(RunWithPlan(plan, [&] { MoveFile(c.from, c.to); }), c.code);
      EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "write"), 0);
    }
  }
  EXPECT_EQ(ReadFileBytes("b.mai"), "b");
  EXPECT_EQ(ReadFileBytes("to/b.mai"), "there");
  EXPECT_EQ(ReadFileBytes("ro.mai"), "ro");
}

// A link moves as a link, unless its file is read-only; a FIFO or a
// directory never moves: refused, or left where it is when the rules say so.
TEST(MoveFile, LinksMoveAsLinksAndOtherKindsStay) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("to", 0755), 0);
  ASSERT_EQ(mkdir("sub.mai", 0755), 0);
  ASSERT_EQ(mkfifo("pipe.mai", 0644), 0);
  WriteFileBytes("file.txt", "text");
  WriteFileBytes("ro.txt", "ro", 0444);
  ASSERT_EQ(symlink("file.txt", "link.mai"), 0);
  ASSERT_EQ(symlink("ro.txt", "rolink.mai"), 0);
  EXPECT_EQ(MoveFile("link.mai", "to\\link.mai"), Moved::kMoved);
  char target[32] = {};
  ASSERT_GT(readlink("to/link.mai", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "file.txt");
  EXPECT_EQ(ReadFileBytes("file.txt"), "text");
  EXPECT_EQ(DosCodeOf([] { MoveFile("rolink.mai", "to\\rolink.mai"); }), 5);
  MoveRules leave;
  leave.not_regular_stays = true;
  for (const char* name : {"pipe.mai", "sub.mai"}) {
    const std::string to = std::string("to\\") + name;
    EXPECT_EQ(DosCodeOf([&] { MoveFile(name, to); }), 5) << name;
    EXPECT_EQ(MoveFile(name, to, leave), Moved::kNotRegularStays) << name;
    struct stat st {};
    EXPECT_EQ(lstat(name, &st), 0) << name;
    EXPECT_NE(lstat(("to/" + std::string(name)).c_str(), &st), 0) << name;
  }
  EXPECT_EQ(DosCodeOf([&] { MoveFile("rolink.mai", "to\\rolink.mai", leave); }), 5);
}

// With replace_existing, a regular file of the new name is replaced, by a
// rename within one file system and by a copy renamed over it across them
// (the rename meeting another file system); what may not be replaced is
// refused, and a file is never replaced by itself.
TEST(MoveFile, AReplacingMoveReplacesARegularFileAndNothingElse) {
  MoveRules replace;
  replace.replace_existing = true;
  struct Case {
    const char* what;
    std::function<void()> make_there;  // what stands at to/a.mai
    int code;                          // 0: moved, or left as the same file
    bool moved;
    const char* bytes_there;  // what to/a.mai holds after; nullptr: no regular file
    const char* reason = "";  // of a refusal: says what stands there
  };
  const Case cases[] = {
      {"nothing", [] {}, 0, true, "moved"},
      {"a file", [] { WriteFileBytes("to/a.mai", "there"); }, 0, true, "moved"},
      {"a read-only file", [] { WriteFileBytes("to/a.mai", "there", 0444); }, 5, false, "there",
       "read-only file"},
      {"a directory", [] { ASSERT_EQ(mkdir("to/a.mai", 0755), 0); }, 5, false, nullptr,
       "a directory"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("to/a.mai", 0644), 0); }, 5, false, nullptr, "a FIFO"},
      {"a link",
       [] {
         WriteFileBytes("else", "else");
         ASSERT_EQ(symlink("../else", "to/a.mai"), 0);
       },
       5, false, nullptr, "a symbolic link"},
      {"the file itself, by a hard link", [] { ASSERT_EQ(link("a.mai", "to/a.mai"), 0); }, 0, false,
       "moved"},
  };
  for (const bool across : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (across ? ", across file systems" : ""));
      ScopedTempDir dir;
      ASSERT_EQ(mkdir("to", 0755), 0);
      WriteFileBytes("a.mai", "moved", 0640);
      c.make_there();
      const unsigned mode_there = c.bytes_there && !c.moved ? ModeOf("to/a.mai") : 0640u;
      FaultPlan plan;
      if (across) plan.cross_device_from = HostPath("a.mai");
      Moved moved = Moved::kMoved;
      std::string reason;
      EXPECT_EQ(RunWithPlan(plan,
                            [&] {
                              try {
                                moved = MoveFile("a.mai", "to\\a.mai", replace);
                              } catch (const DosError& error) {
                                reason = error.reason;
                                throw;
                              }
                            }),
                c.code);
      if (c.code == 0) {
        EXPECT_EQ(moved, c.moved ? Moved::kMoved : Moved::kSameFileStays);
      }
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      EXPECT_EQ(FileExists("a.mai"), !c.moved);
      if (!c.moved) {
        EXPECT_EQ(ReadFileBytes("a.mai"), "moved");
      }
      if (c.bytes_there != nullptr) {
        EXPECT_EQ(FileKindHost("to/a.mai", Links::kItself).kind, FileKind::kRegular);
        EXPECT_EQ(ReadFileBytes("to/a.mai"), c.bytes_there);
        EXPECT_EQ(ModeOf("to/a.mai"), mode_there);
      } else {
        EXPECT_NE(FileKindHost("to/a.mai", Links::kItself).kind, FileKind::kRegular);
      }
      EXPECT_EQ(DirectoryNames("to"), std::vector<std::string>{"a.mai"});
    }
  }
}

// A move across file systems whose first write of the copy makes a
// read-only file at the new name, as another program might meanwhile.
SysCalls ReadOnlyFileComesDuringTheCopy() {
  SysCalls calls = HostSysCalls();
  calls.rename = [](const char* from, const char* to, unsigned flags) {
    if (std::strcmp(from, "a.mai") == 0) {
      errno = EXDEV;
      return -1;
    }
    return HostSysCalls().rename(from, to, flags);
  };
  calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
    if (!FileExists("to/a.mai")) WriteFileBytes("to/a.mai", "came meanwhile", 0444);
    return HostSysCalls().write(fd, data, size);
  };
  return calls;
}
const SysCalls kReadOnlyFileComesDuringTheCopy = ReadOnlyFileComesDuringTheCopy();

// What stands at the new name is looked at again when the copy is to take
// it: a read-only file that came meanwhile is refused, and the copy goes.
TEST(MoveFile, AReplacingMoveLooksAgainAtTheNameWhenItsCopyIsToTakeIt) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("to", 0755), 0);
  WriteFileBytes("a.mai", kOriginal);
  MoveRules replace;
  replace.replace_existing = true;
  int code = 0;
  {
    ScopedSysCalls calls(kReadOnlyFileComesDuringTheCopy);
    code = DosCodeOf([&] { MoveFile("a.mai", "to\\a.mai", replace); });
  }
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(ReadFileBytes("a.mai") == kOriginal);
  EXPECT_EQ(DirectoryNames("to"), std::vector<std::string>{"a.mai"});
  EXPECT_EQ(ReadFileBytes("to/a.mai"), "came meanwhile");
}

// A link that leads to the file of the new name is that file: a rename of
// the link over it would leave a link that leads to nothing.
TEST(MoveFile, AReplacingMoveLeavesALinkToTheFileOfTheNewName) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("to", 0755), 0);
  WriteFileBytes("to/a.mai", "the only copy");
  ASSERT_EQ(symlink("to/a.mai", "a.mai"), 0);
  MoveRules replace;
  replace.replace_existing = true;
  EXPECT_EQ(MoveFile("a.mai", "to\\a.mai", replace), Moved::kSameFileStays);
  EXPECT_EQ(ReadFileBytes("to/a.mai"), "the only copy");
  EXPECT_EQ(FileKindHost("to/a.mai", Links::kItself).kind, FileKind::kRegular);
  EXPECT_EQ(FileKindHost("a.mai", Links::kItself).kind, FileKind::kLink);
}

TEST(MoveFile, AcrossRealFileSystemsCopiesThenErases) {
  ScopedTempDir dir;
  struct stat here {};
  struct stat shm {};
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  const std::string target = "/dev/shm/sysopkit-move-" + std::to_string(getpid());
  WriteFileBytes("a.mai", kOriginal, 0604);
  MoveFile("a.mai", target);
  EXPECT_FALSE(FileExists("a.mai"));
  EXPECT_TRUE(ReadFileBytes(target) == kOriginal);
  EXPECT_EQ(ModeOf(target), 0604u);
  WriteFileBytes("b.mai", "b");
  EXPECT_EQ(DosCodeOf([&] { MoveFile("b.mai", target); }), 5);  // never replaces
  EXPECT_EQ(ReadFileBytes("b.mai"), "b");
  EXPECT_TRUE(ReadFileBytes(target) == kOriginal);
  MoveRules replace;
  replace.replace_existing = true;
  MoveFile("b.mai", target, replace);
  EXPECT_FALSE(FileExists("b.mai"));
  EXPECT_EQ(ReadFileBytes(target), "b");
  unlink(target.c_str());
}

TEST(MoveFile, RenameAndMoveWithinTheFileSystem) {
  ScopedTempDir dir;
  ScopedEnv root("SYSOPKIT_ROOT", dir.path.c_str());
  mkdir("bbs", 0755);
  mkdir("bbs/oldmail", 0755);
  WriteFileBytes("Temp.@@@", "new copy");
  MoveFile("TEMP.@@@", "sfile.fwd", kRenameRules);
  EXPECT_FALSE(FileExists("Temp.@@@"));
  EXPECT_EQ(ReadFileBytes("sfile.fwd"), "new copy");

  MoveFile("sfile.fwd", "\\BBS\\OLDMAIL\\Moved.MAI", kRenameRules);
  EXPECT_FALSE(FileExists("sfile.fwd"));
  EXPECT_EQ(ReadFileBytes("bbs/oldmail/Moved.MAI"), "new copy");
}

TEST(MoveFile, RenameNeverReplacesAnExistingFile) {
  ScopedTempDir dir;
  WriteFileBytes("a.mai", "first");
  WriteFileBytes("b.mai", "second");
  // The second is the same file spelt in other case, found by the lookup.
  for (const char* new_name : {"b.mai", "B.MAI"}) {
    EXPECT_EQ(DosCodeOf([&] { MoveFile("a.mai", new_name, kRenameRules); }), 5) << new_name;
    EXPECT_EQ(ReadFileBytes("a.mai"), "first") << new_name;
    EXPECT_EQ(ReadFileBytes("b.mai"), "second") << new_name;
  }
}

// A file system that cannot rename without replacing (RENAME_NOREPLACE
// gives EINVAL), and whose unlink of the name g_unlink_fails fails with EIO.
const char* g_unlink_fails = nullptr;

SysCalls NoRenameNoReplaceCalls() {
  SysCalls calls = HostSysCalls();
  calls.rename = [](const char* old_path, const char* new_path, unsigned flags) {
    if ((flags & RENAME_NOREPLACE) != 0) {
      errno = EINVAL;
      return -1;
    }
    return HostSysCalls().rename(old_path, new_path, flags);
  };
  calls.unlink = [](const char* path) {
    if (g_unlink_fails != nullptr && std::strcmp(path, g_unlink_fails) == 0) {
      errno = EIO;
      return -1;
    }
    return HostSysCalls().unlink(path);
  };
  return calls;
}

// There a hard link and an unlink never replace either: a name taken is
// EEXIST, and an old name that cannot go takes the new one away again.
TEST(MoveFile, RenameNoReplaceWhereTheFileSystemCannotRenameSo) {
  ScopedTempDir dir;
  WriteFileBytes("a.mai", "first");
  WriteFileBytes("b.mai", "second");
  const SysCalls calls = NoRenameNoReplaceCalls();
  ScopedSysCalls scoped(calls);
  EXPECT_FALSE(RenameNoReplace("a.mai", "b.mai"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFileBytes("a.mai"), "first");
  EXPECT_EQ(ReadFileBytes("b.mai"), "second");

  EXPECT_TRUE(RenameNoReplace("a.mai", "c.mai"));
  EXPECT_FALSE(FileExists("a.mai"));
  EXPECT_EQ(ReadFileBytes("c.mai"), "first");

  g_unlink_fails = "c.mai";
  EXPECT_FALSE(RenameNoReplace("c.mai", "d.mai"));
  EXPECT_EQ(errno, EIO);
  g_unlink_fails = nullptr;
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"b.mai", "c.mai"}));
  EXPECT_EQ(ReadFileBytes("c.mai"), "first");
}

TEST(MoveFile, RenameErrors) {
  ScopedTempDir dir;
  WriteFileBytes("readonly.mai", "keep", 0444);
  WriteFileBytes("plain.mai", "plain");
  struct Case {
    const char* old_name;
    const char* new_name;
    int code;
  };
  const Case cases[] = {
      {"missing.mai", "x.mai", 2},
      {"nodir\\missing.mai", "x.mai", 3},
      {"readonly.mai", "x.mai", 5},
      {"plain.mai", "nodir\\x.mai", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosCodeOf([&] { MoveFile(c.old_name, c.new_name, kRenameRules); }), c.code)
        << c.old_name << " -> " << c.new_name;
  }
  EXPECT_EQ(ReadFileBytes("readonly.mai"), "keep");
  EXPECT_EQ(ReadFileBytes("plain.mai"), "plain");
  EXPECT_FALSE(FileExists("x.mai"));
}

TEST(MoveFile, HostPathsAreTakenAsTheyAreAndOnlyRegularFilesChange) {
  ScopedTempDir dir;
  mkdir("a", 0755);
  WriteFileBytes("a\\b.mai", "named with a backslash");
  WriteFileBytes("a/b.mai", "another file");
  MoveFileHost(dir.path + "/a\\b.mai", dir.path + "/c\\d.mai", "a\\b.mai", "c\\d.mai",
               kRenameRules);
  EXPECT_EQ(ReadFileBytes("c\\d.mai"), "named with a backslash");
  EraseFileHost(dir.path + "/c\\d.mai", "c\\d.mai");
  EXPECT_FALSE(FileExists("c\\d.mai"));
  EXPECT_EQ(ReadFileBytes("a/b.mai"), "another file");

  ASSERT_EQ(mkfifo("pipe.mai", 0644), 0);
  EXPECT_EQ(DosCodeOf([] { EraseFileHost("pipe.mai", "pipe.mai"); }), 5);
  EXPECT_EQ(DosCodeOf([] {
              MoveFileHost("pipe.mai", "other.mai", "pipe.mai", "other.mai", kRenameRules);
            }),
            5);
  EXPECT_EQ(DosCodeOf([] { MoveFileHost("a", "other", "a", "other", kRenameRules); }), 5);
  struct stat st {};
  EXPECT_EQ(lstat("pipe.mai", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(FileExists("other.mai"));
}

TEST(MoveFile, RenameAcrossFileSystemsIsRefused) {
  ScopedTempDir dir;
  struct stat here {};
  struct stat shm {};
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  WriteFileBytes("a.mai", "stay");
  const std::string target = "/dev/shm/sysopkit-rename-" + std::to_string(getpid());
  EXPECT_EQ(DosCodeOf([&] { MoveFile("a.mai", target, kRenameRules); }), 5);
  EXPECT_EQ(ReadFileBytes("a.mai"), "stay");
  EXPECT_FALSE(FileExists(target));
}

}  // namespace
}  // namespace sysopkit
