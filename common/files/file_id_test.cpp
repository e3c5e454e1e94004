#include "common/files/file_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(FileId, IsSameFileHostFollowsEveryNameToTheFile) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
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
  const std::optional<FileId> a = FileIdHost("a");
  const std::optional<FileId> b = FileIdHost("b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->device, b->device);  // one directory, one file system
  EXPECT_NE(a->inode, b->inode);
  EXPECT_FALSE(FileIdHost("missing"));
}

// A stamp tells the file at a name from another one put there, and from the
// same file changed since.
TEST(FileId, IsUnchangedSinceSeesAnotherFileAndEveryChange) {
  ScopedTempDir dir;
  struct Case {
    const char* what;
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
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
       },
       false},
  };
  for (const Case& c : cases) {
    WriteFileBytes("f", "abcd");
    WaitForTheStampClockToPass("f");
    const int fd = open("f", O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::optional<FileStamp> then = FileStampOfDescriptor(fd);
    close(fd);
    ASSERT_TRUE(then) << c.what;
    c.change();
    const std::optional<FileStamp> now = FileStampHost("f");
    ASSERT_TRUE(now) << c.what;
    EXPECT_EQ(IsUnchangedSince(*then, *now), c.unchanged) << c.what;
    unlink("other");
  }
  EXPECT_FALSE(FileStampHost("missing"));
  EXPECT_FALSE(FileStampOfDescriptor(-1));
}

}  // namespace
}  // namespace sysopkit
