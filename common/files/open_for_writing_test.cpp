#include "common/files/open_for_writing.h"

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
#include "common/testing/fault_plan.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// Writing in place: an existing file is emptied, a missing one made only
// when asked; a directory, a read-only file (for root too) or a FIFO nobody
// reads is refused before anything changes (a directory or a read-only file
// before the open), and no open waits.
TEST(OpenForWriting, OpenForWritingHostEmptiesMakesOrRefuses) {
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
    FaultPlan plan;
    const int code = DosCodeOf([&] {
      ScopedFaultPlan traced(plan);
      Descriptor fd = OpenForWritingHost(dir.path + "/" + c.name, "open", c.name, c.missing);
      EXPECT_EQ(fcntl(fd.fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
      ASSERT_EQ(WriteAll(fd.fd, "new"), 0);
    });
    EXPECT_EQ(code, c.code) << c.name;
    if (code == 5) {
      EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "open"), 0) << c.name;
    }
    if (code == -1) {
      EXPECT_EQ(ReadFileBytes(c.name), "new") << c.name;
    }
  }
  EXPECT_EQ(ReadFileBytes("locked"), "keep");
  EXPECT_FALSE(FileExists("missing"));
  try {
    OpenForWritingHost(dir.path + "/fifo", "open", "fifo", Missing::kRefuse);
    ADD_FAILURE() << "a FIFO that nobody reads was opened";
  } catch (const DosError& error) {
    EXPECT_EQ(error.reason, "a FIFO that nobody reads");
  }
  // With a reader the FIFO takes the bytes.
  Descriptor reader(open("fifo", O_RDONLY | O_NONBLOCK));
  ASSERT_GE(reader.fd, 0);
  Descriptor writer = OpenForWritingHost(dir.path + "/fifo", "open", "fifo", Missing::kRefuse);
  ASSERT_EQ(WriteAll(writer.fd, "1\n"), 0);
  char got[4] = {};
  EXPECT_EQ(read(reader.fd, got, sizeof got), 2);
  EXPECT_STREQ(got, "1\n");
}

}  // namespace
}  // namespace sysopkit
