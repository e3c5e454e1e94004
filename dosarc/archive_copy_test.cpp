/*
 * Drives BeginArchiveCopy and the commit on real files, with WriteFileBytes to the copy's path
 * doing arc's part. The inner blocks matter: the end of a Rewrite's life removes a copy that was
 * not committed and gives up the directory's lock, so checks after the closing brace see the final
 * state. Relative paths refer to the temporary directory, which is also the current one.
 */
#include "dosarc/archive_copy.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/replace/rewrite.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(ArchiveCopyTest, TheCopyTakesTheArchivesPlaceWithItsMode) {
  ScopedTempDir dir;
  const std::string archive = dir.path + "/OLDMAIL.ARC";
  WriteFileBytes(archive, "old archive", 0640);
  {
    Rewrite copy = BeginArchiveCopy(archive);
    EXPECT_EQ(copy.temp_host(), dir.path + "/DOSARC.@@@");
    EXPECT_EQ(ReadFileBytes(copy.temp_host()), "old archive");
    // The 0600 given here must not survive: the mode checked at the end, 0640, has to come from
    // the archive.
    WriteFileBytes(copy.temp_host(), "new archive", 0600);
    EXPECT_EQ(ReadFileBytes(archive), "old archive");  // untouched until the commit
    CommitRewriteByName(copy);
    EXPECT_FALSE(FileExists(copy.temp_host()));
  }
  EXPECT_EQ(ReadFileBytes(archive), "new archive");
  EXPECT_EQ(ModeOf(archive), 0640u);
}

TEST(ArchiveCopyTest, AnArchiveThatIsALinkIsReplacedWhereTheLinkLeads) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("bbs", 0755), 0);
  ASSERT_EQ(mkdir("store", 0755), 0);
  WriteFileBytes("store/OLDMAIL.ARC", "old archive", 0640);
  ASSERT_EQ(symlink("../store/OLDMAIL.ARC", "bbs/OLDMAIL.ARC"), 0);
  {
    Rewrite copy = BeginArchiveCopy(dir.path + "/bbs/OLDMAIL.ARC");
    // The copy lies beside the link's target, not beside the link, so the final rename stays in
    // one directory and leaves the link itself alone.
    EXPECT_EQ(copy.temp_host(), dir.path + "/store/DOSARC.@@@");
    EXPECT_EQ(ReadFileBytes(copy.temp_host()), "old archive");
    WriteFileBytes(copy.temp_host(), "new archive", 0600);
    CommitRewriteByName(copy);
  }
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and S_ISLNK could not hold.
  ASSERT_EQ(lstat("bbs/OLDMAIL.ARC", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes("store/OLDMAIL.ARC"), "new archive");
  EXPECT_EQ(ModeOf("store/OLDMAIL.ARC"), 0640u);
}

TEST(ArchiveCopyTest, ANewArchiveStartsEmptyAndGetsTheBitsOfANewFile) {
  ScopedTempDir dir;
  // The mask is fixed so that the result is known: 0666 without 022 is 0644. It belongs to the
  // whole process, so it is put back once the commit is done.
  const mode_t mask = umask(022);
  const std::string archive = dir.path + "/oldmail.arc";
  {
    Rewrite copy = BeginArchiveCopy(archive);
    EXPECT_FALSE(copy.target_exists());
    EXPECT_EQ(ReadFileBytes(copy.temp_host()), "");
    EXPECT_TRUE(FileExists(copy.temp_host()));
    WriteFileBytes(copy.temp_host(), "archive", 0600);
    CommitRewriteByName(copy);
  }
  umask(mask);
  EXPECT_EQ(ReadFileBytes(archive), "archive");
  EXPECT_EQ(ModeOf(archive), 0644u);
}

TEST(ArchiveCopyTest, ACopyNotPutInPlaceIsRemovedAndTheArchiveStays) {
  ScopedTempDir dir;
  const std::string archive = dir.path + "/OLDMAIL.ARC";
  WriteFileBytes(archive, "old archive");
  std::string copy_path;
  {
    Rewrite copy = BeginArchiveCopy(archive);
    copy_path = copy.temp_host();
    WriteFileBytes(copy.temp_host(), "half written");
  }
  EXPECT_FALSE(FileExists(copy_path));
  EXPECT_EQ(ReadFileBytes(archive), "old archive");
}

TEST(ArchiveCopyTest, ASecondRunInTheDirectoryIsRefusedUntilTheFirstEnds) {
  ScopedTempDir dir;
  const std::string archive = dir.path + "/OLDMAIL.ARC";
  WriteFileBytes(archive, "old archive");
  {
    Rewrite first = BeginArchiveCopy(archive);
    EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(archive); }), 5);
    // The lock covers the directory rather than one archive, since both runs would use the same
    // copy name.
    EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/OTHER.ARC"); }), 5);
  }
  Rewrite again = BeginArchiveCopy(archive);
  EXPECT_TRUE(again.active());
}

TEST(ArchiveCopyTest, ACopyLeftByAKilledRunIsRemoved) {
  ScopedTempDir dir;
  WriteFileBytes("dosarc.@@@", "left by a killed run");
  WriteFileBytes("dosarc-a1B2c3.arc", "another name");
  {
    Rewrite copy = BeginArchiveCopy(dir.path + "/OLDMAIL.ARC");
    EXPECT_EQ(copy.temp_host(), dir.path + "/dosarc.@@@");  // the leftover's own spelling
    // OLDMAIL.ARC does not exist, so arc must get an empty file; the leftover's bytes would
    // otherwise be taken for an archive.
    EXPECT_EQ(ReadFileBytes(copy.temp_host()), "");
  }
  EXPECT_FALSE(FileExists("dosarc.@@@"));
  EXPECT_TRUE(FileExists("dosarc-a1B2c3.arc"));
  // A directory of that name is no leftover: it is refused, and stays.
  mkdir("DOSARC.@@@", 0755);
  EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/OLDMAIL.ARC"); }), 5);
  EXPECT_TRUE(FileExists("DOSARC.@@@"));
}

TEST(ArchiveCopyTest, AnArchiveThatIsNoRegularFileOrReadOnlyIsRefusedWithoutWaiting) {
  ScopedTempDir dir;
  // Opening a FIFO to read normally blocks until a writer comes, so the refusal has to come
  // without such a wait or the test would hang.
  ASSERT_EQ(mkfifo("PIPE.ARC", 0644), 0);
  WriteFileBytes("READONLY.ARC", "kept as it is", 0444);
  EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/PIPE.ARC"); }), 5);
  EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/READONLY.ARC"); }), 5);
  EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/missing/OLDMAIL.ARC"); }), 3);
  EXPECT_EQ(ReadFileBytes("READONLY.ARC"), "kept as it is");
  // No copy is left behind: the two archives are all the directory holds.
  std::vector<std::string> names;
  // Listing the whole directory catches a leftover of any name, a lock file included. readdir
  // gives no fixed order, hence the sort.
  DIR* d = opendir(".");
  ASSERT_NE(d, nullptr);
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PIPE.ARC", "READONLY.ARC"}));
}

}  // namespace
}  // namespace sysopkit
