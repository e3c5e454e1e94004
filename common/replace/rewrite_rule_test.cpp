#include "common/replace/rewrite_rule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/testing/fault_plan.h"
#include "common/files/erase.h"
#include "common/files/file_policy.h"
#include "common/replace/move_file.h"
#include "common/replace/output_file.h"
#include "common/replace/rewrite.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// ---- Only regular files ----

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & S_IFMT;
}

TEST(RegularFilesOnly, EveryOtherKindIsRefusedBeforeAnythingIsCreated) {
  for (const char* kind : kSpecialNodeKinds) {
    for (bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (through_link ? " through a link" : ""));
      ScopedTempDir dir;
      if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
      ASSERT_TRUE(MakeSpecialNode(kind, "node")) << "cannot make " << kind;
      if (through_link) {
        ASSERT_EQ(symlink("node", "n.fwd"), 0);
      }
      const std::string name = through_link ? "n.fwd" : "node";
      const mode_t type = TypeOf("node");
      std::vector<void (*)(const std::string&)> attempts = {
          +[](const std::string& n) { BeginRewrite(n, "Temp.@@@"); },
          +[](const std::string& n) { BeginOutputFile(n); },
          +[](const std::string& n) { BeginRewriteByNameHost(n, n, "TEMP.@@@"); },
      };
      // A move takes a link as a link (below), never what it leads to.
      if (!through_link) attempts.push_back(+[](const std::string& n) { MoveFile(n, "moved"); });
      for (auto attempt : attempts) {
        FaultPlan plan;
        try {
          ScopedFaultPlan traced(plan);
          attempt(name);
          ADD_FAILURE() << "not refused";
        } catch (const DosError& error) {
          EXPECT_EQ(error.code, kErrAccessDenied);
          EXPECT_NE(error.reason.find(kind), std::string::npos) << error.reason;
        }
        // Refused on a look at the node, before anything is opened or locked.
        for (const char* call : {"open", "flock"}) {
          EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), call), 0) << call;
        }
        EXPECT_EQ(TypeOf("node"), type);
        const std::vector<std::string> names = through_link
                                                   ? std::vector<std::string>{"n.fwd", "node"}
                                                   : std::vector<std::string>{"node"};
        EXPECT_EQ(DirectoryNames(), names);
      }
      if (through_link) {
        EXPECT_EQ(MoveFile(name, "moved"), Moved::kMoved);
        EXPECT_EQ(TypeOf("node"), type);
        EXPECT_EQ(TypeOf("moved"), static_cast<mode_t>(S_IFLNK));
        EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"moved", "node"}));
      }
    }
  }
}

TEST(RegularFilesOnly, EraseAndRenameLeaveEveryOtherKindAlone) {
  for (const char* kind : kSpecialNodeKinds) {
    SCOPED_TRACE(kind);
    ScopedTempDir dir;
    if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
    ASSERT_TRUE(MakeSpecialNode(kind, "node"));
    const mode_t type = TypeOf("node");
    for (auto attempt :
         {+[] { EraseFile("node"); }, +[] { MoveFile("node", "renamed", kRenameRules); }}) {
      try {
        attempt();
        ADD_FAILURE() << "not refused";
      } catch (const DosError& error) {
        EXPECT_EQ(error.code, kErrAccessDenied);
        EXPECT_NE(error.reason.find(kind), std::string::npos) << error.reason;
      }
      EXPECT_EQ(TypeOf("node"), type);
      EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"node"});
    }
  }
}

// A regular file swapped for a FIFO by the time of the next open, as
// another program might between the look and the open; nullptr: none.
const char* g_fifo_at_open = nullptr;

SysCalls FifoAtOpenCalls() {
  SysCalls calls = HostSysCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (const char* swapped = std::exchange(g_fifo_at_open, nullptr)) {
      if (unlink(swapped) != 0 || mkfifo(swapped, 0644) != 0) return -1;
    }
    return HostSysCalls().open(path, flags, mode);
  };
  return calls;
}

// The kind is looked at before the open, and again on what the open gave:
// anything but a regular file is refused with 5 and its kind, and nothing
// waits for a FIFO's other side.
TEST(OpenRegularForReading, RefusesEveryOtherKindBeforeTheOpenAndOnWhatWasOpened) {
  for (const char* kind : kSpecialNodeKinds) {
    SCOPED_TRACE(kind);
    ScopedTempDir dir;
    if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
    ASSERT_TRUE(MakeSpecialNode(kind, "node"));
    FaultPlan plan;
    try {
      ScopedFaultPlan traced(plan);
      struct stat st {};
      OpenRegularForReading(dir.path + "/node", "node", st);
      ADD_FAILURE() << "not refused";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrAccessDenied);
      EXPECT_NE(error.reason.find(kind), std::string::npos) << error.reason;
    }
    EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "open"), 0);
  }
  ScopedTempDir dir;
  WriteFileBytes("f.txt", "text\r\n");
  const SysCalls calls = FifoAtOpenCalls();
  g_fifo_at_open = "f.txt";
  try {
    ScopedSysCalls swapping(calls);
    struct stat st {};
    OpenRegularForReading(dir.path + "/f.txt", "f.txt", st);
    ADD_FAILURE() << "what was opened is not looked at";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code, kErrAccessDenied);
    EXPECT_EQ(error.reason, NotRegularReason(S_IFIFO));
  }
  EXPECT_EQ(g_fifo_at_open, nullptr) << "no open was made";
  EXPECT_EQ(TypeOf("f.txt"), static_cast<mode_t>(S_IFIFO));
}

// A temporary file of a name of its own is made afresh: whatever already
// has the next name (a link, a file left there) is passed over, never
// written through or emptied. The file made is the runner's alone and
// locked while its descriptor is open.
TEST(CreateUniqueTemp, PassesOverANameTakenAndLocksTheFileMade) {
  ScopedTempDir dir;
  WriteFileBytes("precious", "precious\r\n");
  const std::string prefix = "./.sysopkit-" + std::to_string(getpid()) + "-";
  MadeFile first;
  { Descriptor fd = CreateUniqueTemp(".", "x.txt", first); }
  ASSERT_TRUE(first.host.starts_with(prefix)) << first.host;
  const int n = std::stoi(first.host.substr(prefix.size()));
  auto nth = [&](int k) { return prefix + std::to_string(n + k) + ".tmp"; };
  ASSERT_EQ(symlink("precious", nth(1).c_str()), 0);
  WriteFileBytes(nth(2), "left\r\n");

  MadeFile made;
  Descriptor fd = CreateUniqueTemp(".", "x.txt", made);
  EXPECT_EQ(made.host, nth(3));
  EXPECT_EQ(ReadFileBytes("precious"), "precious\r\n");
  EXPECT_EQ(ReadFileBytes(nth(2)), "left\r\n");
  struct stat st {};
  ASSERT_EQ(lstat(made.host.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  Descriptor other(open(made.host.c_str(), O_RDONLY));
  ASSERT_GE(other.fd, 0);
  EXPECT_NE(flock(other.fd, LOCK_EX | LOCK_NB), 0) << "the file made is not locked";
  EXPECT_EQ(Close(fd), 0);
  EXPECT_EQ(flock(other.fd, LOCK_EX | LOCK_NB), 0) << "the lock outlives the descriptor";

  Remove(made);
  Remove(first);
  EXPECT_FALSE(FileExists(nth(0)));
  EXPECT_FALSE(FileExists(nth(3)));
}

}  // namespace
}  // namespace sysopkit
