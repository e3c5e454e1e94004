/*
 * Checks the file services and the renames of MoveFile on real files in a temporary directory,
 * which is also the working directory, so short relative names reach the same files as dir.path
 * does. Many tests walk a table of cases and print the case that fails. DosCodeOf turns a raised
 * DosError into its code. Failures that a real file system will not give on demand come from
 * replaced system calls, and a fault plan records which calls were made.
 */
#include "common/file_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/descriptor.h"
#include "common/dos_error.h"
#include "common/fault_plan.h"
#include "common/move_file.h"
#include "common/sys_calls.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

TEST(FileOpsTest, IsReadOnlyHostLooksAtTheOwnerWriteBit) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    unsigned mode;
    bool read_only;
  };
  // 0200 cannot be read but is not read-only, and 0466 is read-only although group and others may
  // write: the owner's write bit alone decides.
  const Case cases[] = {
      {"normal", 0644, false},      {"readonly", 0444, true}, {"owner_write_only", 0200, false},
      {"others_write", 0466, true}, {"nothing", 0000, true},
  };
  for (const Case& c : cases) {
    WriteFileBytes(c.name, "x", c.mode);
    EXPECT_EQ(IsReadOnlyHost(c.name), c.read_only) << c.name;
  }
  // A missing file is not read-only, so false does not prove that there is a file to write.
  EXPECT_FALSE(IsReadOnlyHost("missing"));
}

TEST(FileOpsTest, IsSameFileHostFollowsEveryNameToTheFile) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  // The content of a and b is equal on purpose: a comparison of bytes instead of device and inode
  // would take them for one file.
  WriteFileBytes("a", "same bytes");
  WriteFileBytes("b", "same bytes");
  ASSERT_EQ(link("a", "hard"), 0);
  ASSERT_EQ(symlink("a", "soft"), 0);
  ASSERT_EQ(symlink("missing", "dangling"), 0);
  struct Case {
    const char* one;
    const char* other;
    bool same;
  };
  const Case cases[] = {
      {"a", "a", true},           // the one name twice
      {"a", "./sub/../a", true},  // another spelling of the path
      {"a", "hard", true},        // a hard link
      {"soft", "a", true},        // a symbolic link to it
      {"soft", "hard", true},     // two other names
      {"a", "b", false},          // another file with the same bytes
      {"sub", "a", false},        // a directory and a file
      {"a", "missing", false},    // one missing
      {"missing", "a", false},    // the other missing
      {"missing", "missing", false},
      {"dangling", "missing", false},  // a link that leads nowhere
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSameFileHost(c.one, c.other), c.same) << c.one << " / " << c.other;
  }
  // The pairs above show only the verdict; here the two parts of the identity are seen apart.
  const std::optional<FileId> a = FileIdHost("a");
  const std::optional<FileId> b = FileIdHost("b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->device, b->device);  // one directory, one file system
  EXPECT_NE(a->inode, b->inode);
  EXPECT_FALSE(FileIdHost("missing"));
}

TEST(FileOpsTest, FileKindHostWithAndWithoutFollowingLinks) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  WriteFileBytes("file", "x");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(symlink("file", "to_file"), 0);
  ASSERT_EQ(symlink("fifo", "to_fifo"), 0);
  ASSERT_EQ(symlink("missing", "dangling"), 0);
  struct Case {
    const char* host_path;
    Links links;
    FileKind kind;
    int error;  // of a missing one
  };
  // The links are looked at both ways: dangling is kMissing when followed but kLink itself. In
  // file/x a regular file stands where a directory should, hence ENOTDIR and not ENOENT.
  const Case cases[] = {
      {"file", Links::kFollow, FileKind::kRegular, 0},
      {"sub", Links::kFollow, FileKind::kDirectory, 0},
      {"fifo", Links::kFollow, FileKind::kOther, 0},
      {"/dev/null", Links::kFollow, FileKind::kOther, 0},
      {"to_file", Links::kFollow, FileKind::kRegular, 0},
      {"to_fifo", Links::kFollow, FileKind::kOther, 0},
      {"dangling", Links::kFollow, FileKind::kMissing, ENOENT},
      {"missing", Links::kFollow, FileKind::kMissing, ENOENT},
      {"file/x", Links::kFollow, FileKind::kMissing, ENOTDIR},
      {"file", Links::kItself, FileKind::kRegular, 0},
      {"fifo", Links::kItself, FileKind::kOther, 0},
      {"to_file", Links::kItself, FileKind::kLink, 0},
      {"dangling", Links::kItself, FileKind::kLink, 0},
      {"missing", Links::kItself, FileKind::kMissing, ENOENT},
  };
  for (const Case& c : cases) {
    const FileKindFound found = FileKindHost(c.host_path, c.links);
    const bool follow = c.links == Links::kFollow;
    EXPECT_EQ(found.kind, c.kind) << c.host_path << (follow ? " followed" : " itself");
    EXPECT_EQ(found.error, c.error) << c.host_path;
    // A mode found is never 0, since it holds the bits of the file's type; so 0 and kMissing must
    // go together.
    EXPECT_EQ(found.mode == 0, c.kind == FileKind::kMissing) << c.host_path;
  }
  // The mode found gives the reason a FIFO is refused.
  EXPECT_EQ(NotRegularReason(FileKindHost("fifo").mode), "not a regular file: it is a FIFO");
}

TEST(FileOpsTest, ReadWholeFileHostReadsRegularFilesOnlyAndNeverWaits) {
  ScopedTempDir dir;
  // 70000 bytes exceed the block of 65536, so a second round is needed. The 1Ah and the CR LF
  // behind them show that no byte ends the text early or is translated.
  WriteFileBytes("plain", std::string(70000, 'x') + "\x1a\r\nafter");
  WriteFileBytes("empty", "");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);  // with no writer: an open for reading would wait
  ASSERT_EQ(mkdir("dir", 0755), 0);
  // An empty file gives an empty string, which is a different answer from nullopt.
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
  } const cases[] = {
      {"plain", std::string(70000, 'x') + "\x1a\r\nafter"},
      {"empty", std::string()},
      {"missing", std::nullopt},
      {"fifo", std::nullopt},
      {"dir", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ReadWholeFileHost(dir.path + "/" + c.name) == c.bytes) << c.name;
  }
}

// Writing in place: an existing file is emptied, a missing one made only
// when asked; a directory, a read-only file (for root too) or a FIFO nobody
// reads is refused before anything changes (a directory or a read-only file
// before the open), and no open waits.
TEST(FileOpsTest, OpenForWritingHostEmptiesMakesOrRefuses) {
  ScopedTempDir dir;
  WriteFileBytes("plain", "old content");
  WriteFileBytes("locked", "keep", 0444);
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  struct Case {
    const char* name;
    Missing missing;
    int code;  // -1: opened (DosCodeOf: nothing raised)
  } const cases[] = {
      {"plain", Missing::kRefuse, -1},  {"made", Missing::kCreate, -1},
      {"missing", Missing::kRefuse, 2}, {"nodir/x", Missing::kCreate, 3},
      {"locked", Missing::kCreate, 5},  {"dir", Missing::kRefuse, 5},
      {"fifo", Missing::kRefuse, 152},
  };
  for (const Case& c : cases) {
    // A new plan for each case, so that its trace holds the calls of this case alone.
    FaultPlan plan;
    const int code = DosCodeOf([&] {
      // Lives inside the lambda, so only the open and the write run under the plan, not the checks
      // further down.
      ScopedFaultPlan traced(plan);
      Descriptor fd = OpenForWritingHost(dir.path + "/" + c.name, "open", c.name, c.missing);
      // The open does not wait, but the descriptor handed back must block like any other.
      EXPECT_EQ(fcntl(fd.fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
      ASSERT_EQ(WriteAll(fd.fd, "new"), 0);
    });
    EXPECT_EQ(code, c.code) << c.name;
    // A refusal with 5 has to come before the open, because O_TRUNC empties the file as part of
    // opening it.
    if (code == 5) {
      EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "open"), 0) << c.name;
    }
    if (code == -1) {
      EXPECT_EQ(ReadFileBytes(c.name), "new") << c.name;
    }
  }
  // 0444 would not stop root, so this content survives there only through the program's own rule.
  EXPECT_EQ(ReadFileBytes("locked"), "keep");
  EXPECT_FALSE(FileExists("missing"));
  // The code 152 does not say what is wrong with the FIFO, so the reason is read from the error
  // itself.
  try {
    OpenForWritingHost(dir.path + "/fifo", "open", "fifo", Missing::kRefuse);
    ADD_FAILURE() << "a FIFO that nobody reads was opened";
  } catch (const DosError& error) {
    EXPECT_EQ(error.reason, "a FIFO that nobody reads");
  }
  // With a reader the FIFO takes the bytes.
  Descriptor reader(open("fifo", O_RDONLY | O_NONBLOCK));
  // This open succeeds with no writer about, as O_NONBLOCK lets a reader in at once.
  ASSERT_GE(reader.fd, 0);
  // The same call that gave 152 above now succeeds, because reader holds the other end open.
  Descriptor writer = OpenForWritingHost(dir.path + "/fifo", "open", "fifo", Missing::kRefuse);
  ASSERT_EQ(WriteAll(writer.fd, "1\n"), 0);
  // Zeros at the start leave an end mark behind the two bytes read, which EXPECT_STREQ needs.
  char got[4] = {};
  EXPECT_EQ(read(reader.fd, got, sizeof got), 2);
  EXPECT_STREQ(got, "1\n");
}

TEST(FileOpsTest, SameBytesHostComparesBlockByBlockRegularFilesOnly) {
  ScopedTempDir dir;
  const std::string big(150000, 'm');  // more than two blocks
  WriteFileBytes("a", big);
  WriteFileBytes("same", big);
  // The one difference is the last byte, in the third block: 150000 is 2 x 65536 + 18928. A
  // comparison that stopped after the first block would miss it.
  WriteFileBytes("last", big.substr(0, big.size() - 1) + "M");
  WriteFileBytes("short", big.substr(0, big.size() - 1));
  WriteFileBytes("empty", "");
  WriteFileBytes("empty2", "");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);  // with no writer: an open for reading would wait
  ASSERT_EQ(mkdir("dir", 0755), 0);
  // A missing path, a FIFO or a directory is not even the same as itself: false can also mean that
  // nothing could be compared.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"a", "same", true},           {"a", "last", false},      {"a", "short", false},
      {"short", "a", false},         {"empty", "empty2", true}, {"a", "missing", false},
      {"missing", "missing", false}, {"fifo", "fifo", false},   {"dir", "dir", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameBytesHost(c.a, c.b), c.same) << c.a << " " << c.b;
  }
}

TEST(FileOpsTest, EraseRemovesAClosedFile) {
  ScopedTempDir dir;
  ScopedEnv root("SYSOPKIT_ROOT", dir.path.c_str());
  mkdir("bbs", 0755);
  WriteFileBytes("bbs/sfile.fwd", "x");
  // With SYSOPKIT_ROOT set, the leading backslash starts at the temporary directory, and the name
  // in capitals finds the lower-case file.
  EraseFile("\\BBS\\SFILE.FWD");
  EXPECT_FALSE(FileExists("bbs/sfile.fwd"));
}

TEST(FileOpsTest, EraseErrors) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  WriteFileBytes("readonly.mai", "keep", 0444);
  struct Case {
    const char* name;
    int code;
  };
  // READONLY.MAI must give 5 and not 2, which shows that the lookup found the file in spite of its
  // case. A missing file is 2, a missing directory on the way 3.
  const Case cases[] = {
      {"missing.mai", 2}, {"nodir\\missing.mai", 3}, {"readonly.mai", 5}, {"READONLY.MAI", 5},
      {"sub", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(DosCodeOf([&] { EraseFile(c.name); }), c.code) << c.name;
  // Refused although root may unlink anything here.
  EXPECT_EQ(ReadFileBytes("readonly.mai"), "keep");
  EXPECT_TRUE(FileExists("sub"));
}

TEST(FileOpsTest, RenameAndMoveWithinTheFileSystem) {
  ScopedTempDir dir;
  ScopedEnv root("SYSOPKIT_ROOT", dir.path.c_str());
  mkdir("bbs", 0755);
  mkdir("bbs/oldmail", 0755);
  WriteFileBytes("Temp.@@@", "new copy");
  // TEMP.@@@ finds Temp.@@@ by a lookup that disregards case, while the new name is made just as
  // it is spelt.
  MoveFile("TEMP.@@@", "sfile.fwd", kRenameRules);
  EXPECT_FALSE(FileExists("Temp.@@@"));
  EXPECT_EQ(ReadFileBytes("sfile.fwd"), "new copy");

  // The directories are found in other case too, but the file keeps the mixed case of Moved.MAI.
  MoveFile("sfile.fwd", "\\BBS\\OLDMAIL\\Moved.MAI", kRenameRules);
  EXPECT_FALSE(FileExists("sfile.fwd"));
  EXPECT_EQ(ReadFileBytes("bbs/oldmail/Moved.MAI"), "new copy");
}

TEST(FileOpsTest, RenameNeverReplacesAnExistingFile) {
  ScopedTempDir dir;
  WriteFileBytes("a.mai", "first");
  WriteFileBytes("b.mai", "second");
  // The second is the same file spelt in other case, found by the lookup.
  for (const char* new_name : {"b.mai", "B.MAI"}) {
    // Had the rename gone through, b.mai would hold "first" and a.mai would be gone.
    EXPECT_EQ(DosCodeOf([&] { MoveFile("a.mai", new_name, kRenameRules); }), 5) << new_name;
    EXPECT_EQ(ReadFileBytes("a.mai"), "first") << new_name;
    EXPECT_EQ(ReadFileBytes("b.mai"), "second") << new_name;
  }
}

// A file system that cannot rename without replacing (RENAME_NOREPLACE
// gives EINVAL), and whose unlink of the name g_unlink_fails fails with EIO.
const char* g_unlink_fails = nullptr;

SysCalls NoRenameNoReplaceCalls() {
  // Starts from the host's own calls, so everything but rename and unlink works as usual.
  SysCalls calls = HostSysCalls();
  calls.rename = [](const char* old_path, const char* new_path, unsigned flags) {
    // EINVAL is one of the two errors that send RenameNoReplace on to the hard link; a rename
    // without the flag still reaches the host.
    if ((flags & RENAME_NOREPLACE) != 0) {
      errno = EINVAL;
      return -1;
    }
    return HostSysCalls().rename(old_path, new_path, flags);
  };
  calls.unlink = [](const char* path) {
    // Only an exact match of the path fails, so the unlink that takes the new name away again can
    // still work.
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
TEST(FileOpsTest, RenameNoReplaceWhereTheFileSystemCannotRenameSo) {
  ScopedTempDir dir;
  WriteFileBytes("a.mai", "first");
  WriteFileBytes("b.mai", "second");
  const SysCalls calls = NoRenameNoReplaceCalls();
  ScopedSysCalls scoped(calls);
  // The link is refused by the host because b.mai exists; its EEXIST must reach the caller
  // unchanged.
  EXPECT_FALSE(RenameNoReplace("a.mai", "b.mai"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFileBytes("a.mai"), "first");
  EXPECT_EQ(ReadFileBytes("b.mai"), "second");

  EXPECT_TRUE(RenameNoReplace("a.mai", "c.mai"));
  EXPECT_FALSE(FileExists("a.mai"));
  EXPECT_EQ(ReadFileBytes("c.mai"), "first");

  // The link d.mai is made, then the unlink of c.mai fails, so d.mai has to be removed again.
  g_unlink_fails = "c.mai";
  EXPECT_FALSE(RenameNoReplace("c.mai", "d.mai"));
  // The error of the unlink that failed, kept over the clean-up that followed it.
  EXPECT_EQ(errno, EIO);
  g_unlink_fails = nullptr;
  // No d.mai is left: after the failure the file has one name, the old one.
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"b.mai", "c.mai"}));
  EXPECT_EQ(ReadFileBytes("c.mai"), "first");
}

TEST(FileOpsTest, RenameErrors) {
  ScopedTempDir dir;
  WriteFileBytes("readonly.mai", "keep", 0444);
  WriteFileBytes("plain.mai", "plain");
  struct Case {
    const char* old_name;
    const char* new_name;
    int code;
  };
  // 2 stands for a missing file and 3 for a missing directory, whether it lies on the old side or
  // on the new one.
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
  // x.mai was the target of three of the cases, and none of them may leave anything there.
  EXPECT_FALSE(FileExists("x.mai"));
}

TEST(FileOpsTest, HostPathsAreTakenAsTheyAreAndOnlyRegularFilesChange) {
  ScopedTempDir dir;
  mkdir("a", 0755);
  // On the host a backslash is an ordinary character, so this file is not b.mai in the directory
  // a. A host path read as a DOS name would reach that other file instead.
  WriteFileBytes("a\\b.mai", "named with a backslash");
  WriteFileBytes("a/b.mai", "another file");
  MoveFileHost(dir.path + "/a\\b.mai", dir.path + "/c\\d.mai", "a\\b.mai", "c\\d.mai",
               kRenameRules);
  EXPECT_EQ(ReadFileBytes("c\\d.mai"), "named with a backslash");
  EraseFileHost(dir.path + "/c\\d.mai", "c\\d.mai");
  EXPECT_FALSE(FileExists("c\\d.mai"));
  // The file that a wrong reading of the backslash would have erased is still there.
  EXPECT_EQ(ReadFileBytes("a/b.mai"), "another file");

  // The host itself would rename or unlink a FIFO without complaint, so the 5 comes from the rule
  // that only regular files change.
  ASSERT_EQ(mkfifo("pipe.mai", 0644), 0);
  EXPECT_EQ(DosCodeOf([] { EraseFileHost("pipe.mai", "pipe.mai"); }), 5);
  EXPECT_EQ(DosCodeOf([] {
              MoveFileHost("pipe.mai", "other.mai", "pipe.mai", "other.mai", kRenameRules);
            }),
            5);
  // A directory is refused as well, although a rename could move it.
  EXPECT_EQ(DosCodeOf([] { MoveFileHost("a", "other", "a", "other", kRenameRules); }), 5);
  struct stat st {};
  // lstat looks at the FIFO without opening it; an open for reading would wait for a writer.
  EXPECT_EQ(lstat("pipe.mai", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(FileExists("other.mai"));
}

TEST(FileOpsTest, RenameAcrossFileSystemsIsRefused) {
  ScopedTempDir dir;
  struct stat here {};
  struct stat shm {};
  // If /dev/shm lies on the same device as the temporary directory, the rename would succeed and
  // show nothing, so the test is skipped.
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  WriteFileBytes("a.mai", "stay");
  // The process number keeps runs at the same time from using one name in this shared directory.
  const std::string target = "/dev/shm/sysopkit-rename-" + std::to_string(getpid());
  // Under kRenameRules the move is refused with 5 and no copy is made instead.
  EXPECT_EQ(DosCodeOf([&] { MoveFile("a.mai", target, kRenameRules); }), 5);
  EXPECT_EQ(ReadFileBytes("a.mai"), "stay");
  EXPECT_FALSE(FileExists(target));
}

// Waits until the clock the host stamps files with has passed the inode
// change time of path, so that a change made now moves it.
void WaitForTheStampClockToPass(const char* path) {
  struct stat st {};
  ASSERT_EQ(stat(path, &st), 0);
  for (;;) {
    // The coarse clock moves in ticks. CLOCK_REALTIME runs ahead of it and could end the wait
    // while a new stamp would still equal the old one.
    timespec now{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
    if (now.tv_sec > st.st_ctim.tv_sec ||
        (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
      return;
    // One millisecond, 1000000 ns, between looks.
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

// A stamp tells the file at a name from another one put there, and from the
// same file changed since.
TEST(FileOpsTest, IsUnchangedSinceSeesAnotherFileAndEveryChange) {
  ScopedTempDir dir;
  struct Case {
    const char* what;
    // Plain function pointers take lambdas without captures, so the changes work on the fixed
    // names f, g and other.
    void (*change)();
    bool unchanged;
  };
  const Case cases[] = {
      {"left alone", [] {}, true},
      {"read again",
       [] {
         const std::string bytes = ReadFileBytes("f");
         ASSERT_EQ(bytes, "abcd");
       },
       true},
      // A rename moves the inode's change time: the file is taken as changed,
      // which only keeps it where a change would.
      {"renamed back",
       [] {
         ASSERT_EQ(rename("f", "g"), 0);
         ASSERT_EQ(rename("g", "f"), 0);
       },
       false},
      {"another file put there",
       [] {
         ASSERT_EQ(unlink("f"), 0);
         WriteFileBytes("other", "xxxx");  // keeps the first inode from coming back
         WriteFileBytes("f", "abcd");
       },
       false},
      {"grown",
       [] {
         std::FILE* f = std::fopen("f", "ab");
         ASSERT_NE(f, nullptr);
         std::fputc('e', f);
         std::fclose(f);
       },
       false},
      {"written over, same size",
       [] {
         // UTIME_OMIT leaves the time of access alone, and {1, 0} puts the time of change one
         // second into 1970, so it differs from the stamp while the size stays 4.
         const timespec old_times[2] = {{0, UTIME_OMIT}, {1, 0}};
         WriteFileBytes("f", "wxyz");
         ASSERT_EQ(utimensat(AT_FDCWD, "f", old_times, 0), 0);
       },
       false},
      {"written over in place, same size, time of change put back",
       [] {
         struct stat before {};
         ASSERT_EQ(stat("f", &before), 0);
         const int fd = open("f", O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "wxyz", 4, 0), 4);
         // With size, inode and time of change as before, only the inode's change time is left to
         // tell, and futimens cannot set that back.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
       },
       false},
  };
  for (const Case& c : cases) {
    // Starts each case with the same four bytes, whatever the case before left in f.
    WriteFileBytes("f", "abcd");
    // Without the wait a change in the same clock tick could leave the inode's change time as it
    // was, and the case of the time put back would look unchanged.
    WaitForTheStampClockToPass("f");
    const int fd = open("f", O_RDONLY);
    ASSERT_GE(fd, 0);
    // Taken from the open file and later compared with the stamp of its name, so both ways of
    // getting a stamp must agree.
    const std::optional<FileStamp> then = FileStampOfDescriptor(fd);
    close(fd);
    ASSERT_TRUE(then) << c.what;
    c.change();
    const std::optional<FileStamp> now = FileStampHost("f");
    ASSERT_TRUE(now) << c.what;
    EXPECT_EQ(IsUnchangedSince(*then, *now), c.unchanged) << c.what;
    // One case makes this file; in the others the call fails, and nothing depends on it.
    unlink("other");
  }
  EXPECT_FALSE(FileStampHost("missing"));
  // No open file has the descriptor -1, so fstat fails and there is no stamp.
  EXPECT_FALSE(FileStampOfDescriptor(-1));
}

TEST(FileOpsTest, DirectoryNamesHostListsEveryNameOrRaises) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("d", 0755), 0);
  WriteFileBytes("d/a", "");
  WriteFileBytes("d/.hidden", "");
  ASSERT_EQ(mkdir("d/sub", 0755), 0);
  // A link that leads nowhere is listed too: the names are read, not followed.
  ASSERT_EQ(symlink("nowhere", "d/link"), 0);
  std::vector<std::string> names = DirectoryNamesHost("d", "create", "D\\A");
  // The host gives the names in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "link", "sub"}));
  // An empty directory is an empty list and not an error.
  EXPECT_EQ(DirectoryNamesHost("d/sub", "create", "X"), std::vector<std::string>{});
  // Three ways to miss a directory that must all give 3: nothing there, a regular file in its
  // place, and a missing parent.
  for (const char* missing : {"none", "d/a", "none/deeper"}) {
    try {
      DirectoryNamesHost(missing, "create", "OUT\\TA1");
      ADD_FAILURE() << missing;
    } catch (const DosError& e) {
      EXPECT_EQ(e.code, kErrPathNotFound) << missing;
      EXPECT_EQ(e.operation, "create");
      // The message shows the name passed in, not the host path that was tried.
      EXPECT_EQ(e.file, "OUT\\TA1");
    }
  }
}

}  // namespace
}  // namespace sysopkit
