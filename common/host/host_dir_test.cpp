#include "common/host/host_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/signals/ctrl_break.h"
#include "common/testing/fault_plan.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// The names of a read in byte order: the host gives them in an order of
// its own.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A directory "d" of five files: a read of it makes eight readdir calls
// (".", "..", the five files, the end), so that one can fail part way.
struct HostDirectoryTest : ::testing::Test {
  HostDirectoryTest() {
    mkdir("d", 0755);
    for (const char* name : kFiles) WriteFileBytes(std::string("d/") + name, name);
  }
  static constexpr const char* kFiles[] = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  static std::vector<std::string> Files() { return {std::begin(kFiles), std::end(kFiles)}; }
  ScopedTempDir dir;
};

TEST_F(HostDirectoryTest, GivesEveryNameButDotAndDotDot) {
  WriteFileBytes("d/.hidden", "");
  ASSERT_EQ(mkdir("d/sub", 0755), 0);
  ASSERT_EQ(symlink("nowhere", "d/link"), 0);
  ASSERT_EQ(mkdir("empty", 0755), 0);
  const DirectoryRead read = ReadHostDirectory("d");
  EXPECT_EQ(read.error, 0);
  std::vector<std::string> all = Files();
  all.insert(all.end(), {".hidden", "link", "sub"});
  EXPECT_EQ(Sorted(read.names), Sorted(all));

  const DirectoryRead current = ReadHostDirectory("");
  EXPECT_EQ(current.error, 0);
  EXPECT_EQ(Sorted(current.names), (std::vector<std::string>{"d", "empty"}));

  const DirectoryRead empty = ReadHostDirectory(dir.path + "/empty");
  EXPECT_EQ(empty.error, 0);
  EXPECT_EQ(empty.names, std::vector<std::string>{});
}

TEST_F(HostDirectoryTest, ADirectoryThatIsNotThereIsItsErrorWithNoNames) {
  struct {
    const char* dir;
    int error;
  } const cases[] = {
      {"none", ENOENT}, {"none/sub", ENOENT}, {"d/a.txt", ENOTDIR}, {"d/a.txt/sub", ENOTDIR}};
  for (const auto& c : cases) {
    const DirectoryRead read = ReadHostDirectory(c.dir);
    EXPECT_EQ(read.error, c.error) << c.dir;
    EXPECT_EQ(read.names, std::vector<std::string>{}) << c.dir;
    EXPECT_TRUE(IsMissingDirectoryError(read.error)) << c.dir;
  }
  for (int err : {0, EACCES, EIO, ELOOP, ENOMEM}) {
    EXPECT_FALSE(IsMissingDirectoryError(err)) << std::strerror(err);
  }
}

// A read that fails at any of its calls, the last (the end of the entries)
// included, gives that failure and none of the names read before it.
TEST_F(HostDirectoryTest, AnOpenOrReadThatFailsGivesItsErrnoAndNoNames) {
  struct Fault {
    const char* call;
    int nth;
    int err;
  };
  std::vector<Fault> faults = {{"opendir", 1, EACCES}, {"opendir", 1, EIO}};
  for (int nth = 1; nth <= 8; ++nth) faults.push_back({"readdir", nth, EIO});
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.call) + " #" + std::to_string(f.nth));
    FaultPlan plan = Failing(f.call, f.nth, f.err);
    DirectoryRead read;
    {
      ScopedFaultPlan faults_on(plan);
      read = ReadHostDirectory("d");
    }
    EXPECT_TRUE(plan.injected);
    EXPECT_EQ(read.error, f.err);
    EXPECT_EQ(read.names, std::vector<std::string>{});
  }
}

// A call cut short by a signal other than Ctrl-Break is made again, the
// read from the start: every name once. With Ctrl-Break, CtrlBreak.
TEST_F(HostDirectoryTest, ACallCutShortBySignalIsMadeAgainAndCtrlBreakEndsIt) {
  for (const char* call : {"opendir", "readdir"}) {
    SCOPED_TRACE(call);
    const int nth = std::string_view(call) == "readdir" ? 5 : 1;  // after two of the files
    FaultPlan plan = Failing(call, nth, EINTR);
    DirectoryRead read;
    {
      ScopedFaultPlan faults(plan);
      read = ReadHostDirectory("d");
    }
    EXPECT_TRUE(plan.injected);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(Sorted(read.names), Files());
    EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "opendir"), 2);

    FaultPlan breaking = Failing(call, nth, EINTR);
    ScopedFaultPlan faults(breaking);
    MarkBreak();
    EXPECT_THROW(ReadHostDirectory("d"), CtrlBreak);
    EXPECT_FALSE(BreakPending());
    ResetBreak();
  }
}

TEST(HostDirectoryOf, IsEverythingBeforeTheLastSlash) {
  struct {
    const char* host;
    const char* dir;
  } const dirs[] = {{"/srv/bbs/x.fwd", "/srv/bbs"},
                    {"/x", "/"},
                    {"x", "."},
                    {"sub/x", "sub"},
                    {"/srv/bbs/", "/srv/bbs"}};
  for (const auto& c : dirs) EXPECT_EQ(HostDirectoryOf(c.host), c.dir) << c.host;
}

}  // namespace
}  // namespace sysopkit
