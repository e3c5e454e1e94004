/*
 * Looks at a regular file, a directory, a FIFO, a device and symbolic links, followed and not, and
 * checks the kind, errno and mode that FileKindHost reports.
 */
#include "common/files/file_kind.h"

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
#include "common/files/file_policy.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(FileKind, FileKindHostWithAndWithoutFollowingLinks) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  WriteFileBytes("file", "x");
  // The FIFO is only looked at, not opened: an open for reading would block with no writer.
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
  // The answer for a link depends on links: dangling is kMissing with ENOENT when followed, but
  // kLink with error 0 when looked at itself, because the link does exist. file/x gives ENOTDIR,
  // not ENOENT, since file is no directory.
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
    // The mode holds the type bits as well as the permissions, so it is nonzero for any node
    // found, and 0 goes with kMissing alone.
    EXPECT_EQ(found.mode == 0, c.kind == FileKind::kMissing) << c.host_path;
  }
  // The mode found gives the reason a FIFO is refused.
  EXPECT_EQ(NotRegularReason(FileKindHost("fifo").mode), "not a regular file: it is a FIFO");
}

}  // namespace
}  // namespace sysopkit
