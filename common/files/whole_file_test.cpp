#include "common/files/whole_file.h"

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

TEST(WholeFile, ReadWholeFileHostReadsRegularFilesOnlyAndNeverWaits) {
  ScopedTempDir dir;
  WriteFileBytes("plain", std::string(70000, 'x') + "\x1a\r\nafter");
  WriteFileBytes("empty", "");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);  // with no writer: an open for reading would wait
  ASSERT_EQ(mkdir("dir", 0755), 0);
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

TEST(WholeFile, SameBytesHostComparesBlockByBlockRegularFilesOnly) {
  ScopedTempDir dir;
  const std::string big(150000, 'm');  // more than two blocks
  WriteFileBytes("a", big);
  WriteFileBytes("same", big);
  WriteFileBytes("last", big.substr(0, big.size() - 1) + "M");
  WriteFileBytes("short", big.substr(0, big.size() - 1));
  WriteFileBytes("empty", "");
  WriteFileBytes("empty2", "");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);  // with no writer: an open for reading would wait
  ASSERT_EQ(mkdir("dir", 0755), 0);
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

}  // namespace
}  // namespace sysopkit
