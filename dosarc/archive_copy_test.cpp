#include "dosarc/archive_copy.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_dir.h"

namespace sysopkit {
namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(ArchiveCopyTest, TheCopyTakesTheArchivesPlaceWithItsMode) {
  ScopedTempDir dir;
  const std::string archive = dir.path + "/OLDMAIL.ARC";
  WriteFileBytes(archive, "old archive", 0640);
  {
    ArchiveCopy copy = BeginArchiveCopy(archive);
    EXPECT_EQ(copy.copy.rfind(dir.path + "/dosarc-", 0), 0u) << copy.copy;
    EXPECT_EQ(ReadFileBytes(copy.copy), "old archive");
    WriteFileBytes(copy.copy, "new archive", 0600);
    EXPECT_EQ(ReadFileBytes(archive), "old archive");  // untouched until the commit
    CommitArchiveCopy(copy);
    EXPECT_FALSE(FileExists(copy.copy));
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
    ArchiveCopy copy = BeginArchiveCopy(dir.path + "/bbs/OLDMAIL.ARC");
    EXPECT_EQ(copy.copy.rfind(dir.path + "/store/dosarc-", 0), 0u) << copy.copy;
    EXPECT_EQ(ReadFileBytes(copy.copy), "old archive");
    WriteFileBytes(copy.copy, "new archive", 0600);
    CommitArchiveCopy(copy);
  }
  struct stat st {};
  ASSERT_EQ(lstat("bbs/OLDMAIL.ARC", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes("store/OLDMAIL.ARC"), "new archive");
  EXPECT_EQ(ModeOf("store/OLDMAIL.ARC"), 0640u);
}

TEST(ArchiveCopyTest, ANewArchiveStartsEmptyAndGetsTheBitsOfANewFile) {
  ScopedTempDir dir;
  const mode_t mask = umask(022);
  const std::string archive = dir.path + "/oldmail.arc";
  {
    ArchiveCopy copy = BeginArchiveCopy(archive);
    EXPECT_FALSE(copy.archive_exists);
    EXPECT_EQ(ReadFileBytes(copy.copy), "");
    EXPECT_TRUE(FileExists(copy.copy));
    WriteFileBytes(copy.copy, "archive", 0600);
    CommitArchiveCopy(copy);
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
    ArchiveCopy copy = BeginArchiveCopy(archive);
    copy_path = copy.copy;
    WriteFileBytes(copy.copy, "half written");
  }
  EXPECT_FALSE(FileExists(copy_path));
  EXPECT_EQ(ReadFileBytes(archive), "old archive");
}

TEST(ArchiveCopyTest, ASecondRunInTheDirectoryIsRefusedUntilTheFirstEnds) {
  ScopedTempDir dir;
  const std::string archive = dir.path + "/OLDMAIL.ARC";
  WriteFileBytes(archive, "old archive");
  {
    ArchiveCopy first = BeginArchiveCopy(archive);
    EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(archive); }), 5);
    EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/OTHER.ARC"); }), 5);
  }
  ArchiveCopy again = BeginArchiveCopy(archive);
  EXPECT_TRUE(again.active);
}

TEST(ArchiveCopyTest, CopiesLeftByKilledRunsAreRemoved) {
  ScopedTempDir dir;
  WriteFileBytes("dosarc-a1B2c3.arc", "left by a killed run");
  WriteFileBytes("dosarc-abc.arc", "another name");
  WriteFileBytes("dosarc-a1B2c3.txt", "another name");
  mkdir("dosarc-dirdir.arc", 0755);
  ArchiveCopy copy = BeginArchiveCopy(dir.path + "/OLDMAIL.ARC");
  EXPECT_FALSE(FileExists("dosarc-a1B2c3.arc"));
  EXPECT_TRUE(FileExists("dosarc-abc.arc"));
  EXPECT_TRUE(FileExists("dosarc-a1B2c3.txt"));
  EXPECT_TRUE(FileExists("dosarc-dirdir.arc"));
}

TEST(ArchiveCopyTest, AnArchiveThatIsNoRegularFileOrReadOnlyIsRefusedWithoutWaiting) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("PIPE.ARC", 0644), 0);
  WriteFileBytes("READONLY.ARC", "kept as it is", 0444);
  EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/PIPE.ARC"); }), 5);
  EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/READONLY.ARC"); }), 5);
  EXPECT_EQ(DosCodeOf([&] { BeginArchiveCopy(dir.path + "/missing/OLDMAIL.ARC"); }), 3);
  EXPECT_EQ(ReadFileBytes("READONLY.ARC"), "kept as it is");
  // No copy is left behind: the two archives are all the directory holds.
  std::vector<std::string> names;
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
