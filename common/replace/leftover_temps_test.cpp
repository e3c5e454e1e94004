#include "common/replace/leftover_temps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/descriptor.h"
#include "common/testing/fault_plan.h"
#include "common/replace/output_file.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

pid_t EndedPid() { return EndedProcessId(); }

std::string TempName(pid_t pid, const std::string& n) {
  return ".sysopkit-" + std::to_string(pid) + "-" + n + ".tmp";
}

// Every kind of thing that may have a name like a temporary's: only the
// suite's regular files whose writer is gone go.
TEST(RemoveEndedTemporaries, RemovesOnlyTheRegularFilesWhoseWriterIsGone) {
  ScopedTempDir dir;
  const pid_t ended = EndedPid();
  const std::string me = std::to_string(getpid());
  const std::string gone = std::to_string(ended);
  const std::vector<std::string> removed = {
      TempName(ended, "1"), TempName(ended, "2"),  // a move's copy of a read-only file
  };
  WriteFileBytes(removed[0], "part of a listing\r\n", 0600);
  WriteFileBytes(removed[1], "a moved file\r\n", 0444);

  std::vector<std::string> kept = {
      TempName(getpid(), "1"),  // this process's own
      TempName(1, "1"),         // a live process, of another user unless this is root
      TempName(ended, "3"),     // its lock is held (below)
      TempName(ended, "4"),     // a symbolic link
      TempName(ended, "5"),     // a directory
      TempName(ended, "6"),     // a FIFO
      "precious",               // where the link leads
      // Names that are not quite a temporary's.
      TempName(ended, "7") + "~",
      "sysopkit-" + gone + "-8.tmp",
      ".sysopkit-" + gone + ".tmp",
      ".sysopkit-" + gone + "-9.TMP",
      ".sysopkit--10.tmp",
      ".sysopkit-" + gone + "-.tmp",
      ".sysopkit-" + gone + "-1x.tmp",
      ".sysopkit-+" + gone + "-11.tmp",
      ".sysopkit-0-12.tmp",
      ".sysopkit-99999999999999999999-13.tmp",
      "Temp.@@@",
  };
  for (const std::string& name : kept) {
    if (name == kept[3] || name == kept[4] || name == kept[5]) continue;
    WriteFileBytes(name, "keep\r\n", 0600);
  }
  ASSERT_EQ(symlink("precious", kept[3].c_str()), 0);
  ASSERT_EQ(mkdir(kept[4].c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(kept[5].c_str(), 0600), 0);
  Descriptor held(open(kept[2].c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(held.fd, 0);
  ASSERT_EQ(flock(held.fd, LOCK_EX | LOCK_NB), 0);

  FaultPlan plan;
  {
    ScopedFaultPlan traced(plan);
    RemoveEndedTemporaries(dir.path);
  }
  // Only the three regular files whose writer is gone are opened; the link,
  // the directory and the FIFO never are.
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "open"), 3);

  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DirectoryNames(), expected);
  EXPECT_EQ(ReadFileBytes("precious"), "keep\r\n");
  EXPECT_EQ(ReadFileBytes(kept[2]), "keep\r\n");

  // Once its lock is let go, the held one goes too; so it does by a
  // relative name of the directory.
  Close(held);
  RemoveEndedTemporaries(".");
  expected.erase(std::find(expected.begin(), expected.end(), kept[2]));
  EXPECT_EQ(DirectoryNames(), expected);
}

// A writer in a child process: an output file begun there, its temporary's
// name sent back, and the child waiting to be killed (at the latest when
// the Writer goes).
struct Writer {
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { Kill(); }
  void Kill() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
  std::string temp;
};

void StartWriter(Writer& writer) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    try {
      OutputFile output = BeginOutputFile("out.lst");
      WriteLine(output.out(), "a line");
      const std::string bare = output.temp_host().substr(output.temp_host().rfind('/') + 1) + "\n";
      if (write(pipe_fds[1], bare.data(), bare.size()) < 0) _exit(1);
      for (;;) pause();
    } catch (...) {
      _exit(1);  // the parent reads no name
    }
  }
  close(pipe_fds[1]);
  writer.pid = pid;
  // One line: the child keeps its end open.
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') writer.temp += c;
  close(pipe_fds[0]);
}

TEST(RemoveEndedTemporaries, ALiveWritersTemporaryStaysAndAKilledOnesGoes) {
  ScopedTempDir dir;
  Writer writer;
  StartWriter(writer);
  ASSERT_FALSE(writer.temp.empty());
  ASSERT_TRUE(FileExists(writer.temp)) << writer.temp;
  {
    // The writer holds its temporary's lock.
    Descriptor fd(open(writer.temp.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.fd, 0);
    EXPECT_NE(flock(fd.fd, LOCK_EX | LOCK_NB), 0);
  }
  // And one of this process, open.
  OutputFile mine = BeginOutputFile("mine.lst");

  RemoveEndedTemporaries(dir.path);
  EXPECT_TRUE(FileExists(writer.temp));
  EXPECT_TRUE(FileExists(mine.temp_host()));

  writer.Kill();
  RemoveEndedTemporaries(dir.path);
  EXPECT_FALSE(FileExists(writer.temp));
  EXPECT_TRUE(FileExists(mine.temp_host()));
  CommitOutputFile(mine);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"mine.lst"});
}

// A temporary of a live process of another user (kill gives EPERM) stays,
// even where the runner could open, lock and remove it. Process 1 is one
// for everyone but root: as root, the clearing runs in a child that is
// nobody.
TEST(RemoveEndedTemporaries, ALiveProcessOfAnotherUserKeepsItsTemporary) {
  ScopedTempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  const std::string name = TempName(1, "1");
  WriteFileBytes(name, "keep\r\n", 0666);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    RemoveEndedTemporaries(dir.path);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
  EXPECT_EQ(ReadFileBytes(name), "keep\r\n");
}

// The name swapped for another file between the lock and the unlink: the
// file now there is not the one locked, and stays.
const char* g_swap_in_at_flock = nullptr;  // renamed over the leftover at the next flock
std::string g_leftover;

TEST(RemoveEndedTemporaries, AFilePutUnderTheNameAfterTheLockStays) {
  ScopedTempDir dir;
  g_leftover = TempName(EndedPid(), "1");
  WriteFileBytes(g_leftover, "left\r\n");
  WriteFileBytes("newcomer", "new\r\n");
  SysCalls calls = HostSysCalls();
  calls.flock = [](int fd, int operation) {
    if (g_swap_in_at_flock != nullptr) {
      rename(std::exchange(g_swap_in_at_flock, nullptr), g_leftover.c_str());
    }
    return HostSysCalls().flock(fd, operation);
  };
  g_swap_in_at_flock = "newcomer";
  {
    ScopedSysCalls scoped(calls);
    RemoveEndedTemporaries(dir.path);
  }
  g_swap_in_at_flock = nullptr;
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{g_leftover});
  EXPECT_EQ(ReadFileBytes(g_leftover), "new\r\n");
}

// Housekeeping: a failed directory read, open, lock or unlink raises
// nothing, and leaves the leftover or removes it, never anything else.
TEST(RemoveEndedTemporaries, NoFailedCallEndsTheRun) {
  const std::string leftover = TempName(EndedPid(), "1");
  auto work = [] { RemoveEndedTemporaries("."); };
  FaultPlan clean;
  {
    ScopedTempDir dir;
    WriteFileBytes(leftover, "left\r\n");
    WriteFileBytes("other.txt", "x\r\n");
    ASSERT_EQ(RunWithPlan(clean, work), 0);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"other.txt"});
  }
  EXPECT_EQ(
      KindsNeverCalled(clean.trace, {"opendir", "readdir", "open", "flock", "unlink", "close"}),
      std::vector<std::string>{});
  ForEachFault(clean.trace, [&](FaultPlan& plan) {
    WriteFileBytes(leftover, "left\r\n");
    WriteFileBytes("other.txt", "x\r\n");
    EXPECT_EQ(RunWithPlan(plan, work), 0);
    EXPECT_TRUE(plan.injected);
    const std::vector<std::string> names = DirectoryNames();
    EXPECT_TRUE(names == std::vector<std::string>{"other.txt"} ||
                names == (std::vector<std::string>{leftover, "other.txt"}));
    EXPECT_EQ(ReadFileBytes("other.txt"), "x\r\n");
  });
}

}  // namespace
}  // namespace sysopkit
