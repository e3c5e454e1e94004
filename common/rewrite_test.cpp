/*
 * Drives rewrites, output files and moves through failures and checks what is left on disk. A
 * fault test runs its work cleanly with kFaultyCalls, takes the trace of calls from g_plan, then
 * repeats the work for each call and error code with that one call failing. RunWithPlan replaces
 * g_plan at its start, so a trace must be copied out before the next run. The Ctrl-Break tests
 * need the handler installed before SIGINT is raised and the break reset after each case. The
 * other tests check names, links, modes, sync counts and error codes.
 */
#include "common/rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"
#include "common/sys_calls.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

// Follows a link, unlike TypeOf below, and keeps the permission bits with set-user-ID,
// set-group-ID and sticky. A missing file gives 0, so a comparison with a real mode fails.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The names in the current directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir = ".") {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, the same as an empty directory.
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir gives names in no set order; sorting lets the tests compare whole lists. Capitals come
  // before small letters, so Temp.@@@ stands ahead of f.txt.
  std::sort(names.begin(), names.end());
  return names;
}

// Copies in to out line by line, upper-cased: a new copy that differs from
// the original in every line.
void CopyUpper(Rewrite& rewrite) {
  while (!IsEof(rewrite.in)) {
    std::string line = ReadLine(rewrite.in);
    // toupper is defined for unsigned char values and EOF, so a negative char must be converted
    // first.
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    WriteLine(rewrite.out, line);
  }
}

// ---- The seam: every call recorded, one chosen call failed. ----

struct FaultPlan {
  std::string fail_kind;  // "" fails nothing
  int fail_nth = 0;       // which call of that kind, from 1
  int fail_errno = 0;
  std::string cross_device_from;  // a rename of this path gives EXDEV
  // The kinds of call in the order they were made, with the failed one included.
  std::vector<std::string> trace;
  // Set when the chosen call is reached and failed. The tests assert it, since a case whose fault
  // never came up would prove nothing.
  bool injected = false;
};
FaultPlan g_plan;

// Plans one failure: Failing("write", 2, ENOSPC) lets the first write through, fails the second
// with ENOSPC and lets a third through again.
FaultPlan Failing(const std::string& kind, int nth, int err) {
  FaultPlan plan;
  plan.fail_kind = kind;
  plan.fail_nth = nth;
  plan.fail_errno = err;
  return plan;
}

// The call is put in the trace before it is counted, so the count includes it and matches
// fail_nth, which starts at 1. With the trace open, read, read and a plan for the second read, the
// count is 2 and the call fails; at the next read it is 3 and the real call is made.
bool Fails(const char* kind) {
  g_plan.trace.push_back(kind);
  if (g_plan.fail_kind != kind) return false;
  int seen = static_cast<int>(std::count(g_plan.trace.begin(), g_plan.trace.end(), kind));
  if (seen != g_plan.fail_nth) return false;
  g_plan.injected = true;
  // Set last, so that nothing in here changes it before the caller reads it.
  errno = g_plan.fail_errno;
  return true;
}

// The entries go by position, so they must stay in the order of the members of SysCalls. The
// lambdas capture nothing, as the table holds plain functions; what they share is in g_plan. A
// call that is not failed goes on to the real one, so a run works on real files. The last entry,
// closedir, is the real function and leaves no trace.
const SysCalls kFaultyCalls{
    [](const char* p, int f, mode_t m) {
      return Fails("open") ? -1 : HostSysCalls().open(p, f, m);
    },
    [](int fd, void* d, size_t n) -> ssize_t {
      return Fails("read") ? -1 : HostSysCalls().read(fd, d, n);
    },
    [](int fd, const void* d, size_t n) -> ssize_t {
      return Fails("write") ? -1 : HostSysCalls().write(fd, d, n);
    },
    [](int fd) { return Fails("fsync") ? -1 : HostSysCalls().fsync(fd); },
    [](int fd, mode_t m) { return Fails("fchmod") ? -1 : HostSysCalls().fchmod(fd, m); },
    [](int fd, uid_t u, gid_t g) { return Fails("fchown") ? -1 : HostSysCalls().fchown(fd, u, g); },
    [](const char* a, const char* b, unsigned f) {
      if (Fails("rename")) return -1;
      // Compared as text, so cross_device_from must be spelled just as the code under test passes
      // the path. The call is already in the trace by now, and injected stays as it was: this
      // answer is part of the setting, not the planned fault.
      if (!g_plan.cross_device_from.empty() && g_plan.cross_device_from == a) {
        errno = EXDEV;
        return -1;
      }
      return HostSysCalls().rename(a, b, f);
    },
    [](int fd) {
      // A close that fails still releases the descriptor, as on Linux.
      if (Fails("close")) {
        HostSysCalls().close(fd);
        // Fails has set errno already, but the real close may have changed it.
        errno = g_plan.fail_errno;
        return -1;
      }
      return HostSysCalls().close(fd);
    },
    [](const char* p) { return Fails("unlink") ? -1 : HostSysCalls().unlink(p); },
    [](const char* a, const char* b) {
      if (Fails("link")) return -1;
      // The same answer as for rename, since a hard link cannot cross file systems either.
      if (!g_plan.cross_device_from.empty() && g_plan.cross_device_from == a) {
        errno = EXDEV;
        return -1;
      }
      return HostSysCalls().link(a, b);
    },
    [](int fd, const timespec t[2]) {
      return Fails("futimens") ? -1 : HostSysCalls().futimens(fd, t);
    },
    [](int fd) { return Fails("syncfs") ? -1 : HostSysCalls().syncfs(fd); },
    [](const char* p) { return Fails("opendir") ? nullptr : HostSysCalls().opendir(p); },
    [](DIR* d) { return Fails("readdir") ? nullptr : HostSysCalls().readdir(d); },
    HostSysCalls().closedir,
};

// Runs work with the faulty calls; gives the DOS error it raised, 0 for none.
template <typename F>
int RunWithPlan(const FaultPlan& plan, F work) {
  // The plan is copied into g_plan, and the trace and injected are left there for the caller to
  // read after the return.
  g_plan = plan;
  // Outlives work(), so the calls that destructors make while a DosError unwinds are also traced
  // and can be failed too.
  ScopedSysCalls calls(kFaultyCalls);
  try {
    work();
  } catch (const DosError& error) {
    // Each error must carry a code other than 0, or it would look like a clean run to the caller,
    // and a reason to show. CtrlBreak is not caught here and goes on to the test.
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.reason.empty());
    return error.code;
  }
  return 0;
}

// Every kind of call a rewrite makes is in the trace of a clean run.
void ExpectEveryKindCalled(const std::vector<std::string>& trace) {
  // The fault loops fail just what the clean trace holds. A kind that dropped out of it would no
  // longer be tested, and the loops would still pass.
  for (const char* kind :
       {"open", "read", "write", "fsync", "fchmod", "fchown", "rename", "close"}) {
    EXPECT_NE(std::find(trace.begin(), trace.end(), kind), trace.end())
        << kind << " is never called";
  }
}

// Every call of a clean run, as (kind, n-th of that kind).
std::vector<std::pair<std::string, int>> CallsOf(const std::vector<std::string>& trace) {
  std::vector<std::pair<std::string, int>> calls;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    // Counts the same kind from the start up to and including entry i. The trace open, write,
    // write, close gives (open, 1), (write, 1), (write, 2), (close, 1), the numbers that Failing
    // takes.
    int nth = static_cast<int>(
        std::count(trace.begin(), trace.begin() + static_cast<long>(i) + 1, trace[i]));
    calls.emplace_back(trace[i], nth);
  }
  return calls;
}

// Numbers the lines, so that no two are alike and a lost or repeated block shows. A line of
// "original" takes 16 bytes and its digits; 12000 of them come to 240890 bytes, between three and
// four blocks of 65536.
std::string LinesOf(int count, const char* word) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(word) + " line " + std::to_string(i) + "\r\n";
  return text;
}

// Each of these must come out as a reported error, so a code that is passed over on purpose does
// not belong here: SyncDirectory lets EINVAL from fsync go by, and GiveOwnerAndBits lets EPERM
// from fchown go by when not root.
const int kErrnos[] = {EIO, ENOSPC, EACCES};

// More than one buffer each way, so that reads and writes come several times.
const std::string kOriginal = LinesOf(12000, "original");
// Upper-casing keeps the length, so old and new copy have the same size and just the bytes tell
// them apart. A file mixed from both equals neither.
std::string UpperOf(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
// Must stay below kOriginal: globals of one source file are initialised in the order they are
// written.
const std::string kNewCopy = UpperOf(kOriginal);

// Either whole copy is accepted after a failure, because the failing call may come before or after
// the rename. What is not accepted is a mixed or short file, a changed mode or a failure that goes
// unreported.
TEST(RewriteFaults, EachFailedCallOfARewriteInPlaceLeavesTheOriginalOrTheNewCopy) {
  FaultPlan clean;
  {
    // In a block of its own, so the directory of the clean run is gone before the fault runs make
    // theirs.
    ScopedTempDir dir;
    WriteFileBytes("f.txt", kOriginal, 0640);
    ASSERT_EQ(RunWithPlan(clean,
                          [] {
                            Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
                            CopyUpper(rewrite);
                            CommitRewrite(rewrite);
                          }),
              0);
    ASSERT_TRUE(ReadFileBytes("f.txt") == kNewCopy);
  }
  // Copied out here, as the next RunWithPlan overwrites g_plan.
  const std::vector<std::string> trace = g_plan.trace;
  ExpectEveryKindCalled(trace);
  for (const auto& [kind, nth] : CallsOf(trace)) {
    for (int err : kErrnos) {
      SCOPED_TRACE(kind + " #" + std::to_string(nth) + " failing with " + std::strerror(err));
      // A new directory for each case, so that nothing left by one failure is met by the next.
      ScopedTempDir dir;
      WriteFileBytes("f.txt", kOriginal, 0640);
      FaultPlan plan = Failing(kind, nth, err);
      int code = RunWithPlan(plan, [] {
        Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
        CopyUpper(rewrite);
        CommitRewrite(rewrite);
      });
      // Fails the case if the run never got to the n-th call of that kind, which would mean that
      // it took another path than the clean run.
      ASSERT_TRUE(g_plan.injected);
      EXPECT_NE(code, 0) << "the failure was not reported";
      const std::string now = ReadFileBytes("f.txt");
      EXPECT_TRUE(now == kOriginal || now == kNewCopy) << "f.txt is neither whole copy";
      // Holds for both outcomes: the original is untouched, or the new copy was given its bits
      // before it took the name.
      EXPECT_EQ(ModeOf("f.txt"), 0640u);
      // Nothing else stays, but for a rename that failed: then the temporary
      // file holds the whole new copy.
      std::vector<std::string> names = DirectoryNames();
      // Two names are allowed in one case, a failed rename. By then the copy is complete, and it
      // is kept for the user instead of being thrown away.
      if (names.size() == 2) {
        EXPECT_EQ(names[0], "Temp.@@@");
        EXPECT_EQ(kind, "rename");
        EXPECT_TRUE(ReadFileBytes("Temp.@@@") == kNewCopy);
      } else {
        EXPECT_EQ(names, std::vector<std::string>{"f.txt"});
      }
    }
  }
}

// Unlike a rewrite in place, an output file leaves no temporary file behind even when the rename
// fails. The work is run over an existing file and under a new name, as the two may make different
// calls; each has a trace of its own.
TEST(RewriteFaults, EachFailedCallOfAnOutputFileLeavesTheOldFileOrTheNewOne) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "replacing a file" : "a new file");
    auto work = [] {
      Rewrite rewrite = BeginOutputFile("out.txt");
      WriteText(rewrite.out, kNewCopy);
      CommitRewrite(rewrite);
    };
    std::vector<std::string> trace;
    {
      ScopedTempDir dir;
      if (existed) WriteFileBytes("out.txt", kOriginal, 0640);
      ASSERT_EQ(RunWithPlan(FaultPlan{}, work), 0);
      ASSERT_TRUE(ReadFileBytes("out.txt") == kNewCopy);
      if (existed) {
        EXPECT_EQ(ModeOf("out.txt"), 0640u);
      }
      // Taken inside the block, straight after the clean run, for the fault runs below.
      trace = g_plan.trace;
    }
    for (const auto& [kind, nth] : CallsOf(trace)) {
      for (int err : kErrnos) {
        SCOPED_TRACE(kind + " #" + std::to_string(nth) + " failing with " + std::strerror(err));
        ScopedTempDir dir;
        if (existed) WriteFileBytes("out.txt", kOriginal, 0640);
        int code = RunWithPlan(Failing(kind, nth, err), work);
        ASSERT_TRUE(g_plan.injected);
        EXPECT_NE(code, 0);
        std::vector<std::string> names = DirectoryNames();
        // With no old file there are two good ends: out.txt stands complete, or the directory is
        // empty. A leftover temporary file fails both branches, as its name is not out.txt.
        if (existed || names.size() == 1) {
          EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
          const std::string now = ReadFileBytes("out.txt");
          EXPECT_TRUE(now == kOriginal || now == kNewCopy);
        } else {
          EXPECT_EQ(names, std::vector<std::string>{});
        }
      }
    }
  }
}

// A rewrite by an outside program, which puts a new file under the
// temporary file's name as an archiver does.
TEST(RewriteFaults, EachFailedCallOfARewriteByNameLeavesTheOriginalOrTheNewCopy) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "an existing file" : "a new file");
    auto work = [] {
      Rewrite rewrite = BeginRewriteByNameHost("data.arc", "data.arc", "TEMP.@@@");
      // The program's own calls are not the service's: plain streams.
      auto plain_bytes = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
      };
      // The program must find the old contents in the temporary file. For a new file data.arc is
      // missing and reads as empty here, so the temporary file must be empty too.
      EXPECT_TRUE(plain_bytes(rewrite.temp_host) == plain_bytes("data.arc"));
      // Removed and made again, so the name now leads to another file than the one the rewrite
      // made. The commit has to take what stands under the name, not what it opened at the start.
      ASSERT_EQ(unlink(rewrite.temp_host.c_str()), 0);
      std::FILE* made = std::fopen(rewrite.temp_host.c_str(), "wb");
      // An ASSERT inside a lambda leaves the lambda alone, not the test; the rewrite is then given
      // up as it goes out of scope.
      ASSERT_NE(made, nullptr);
      std::fwrite(kNewCopy.data(), 1, kNewCopy.size(), made);
      ASSERT_EQ(std::fclose(made), 0);
      CommitRewrite(rewrite);
    };
    std::vector<std::string> trace;
    {
      ScopedTempDir dir;
      if (existed) WriteFileBytes("data.arc", kOriginal, 0640);
      ASSERT_EQ(RunWithPlan(FaultPlan{}, work), 0);
      ASSERT_TRUE(ReadFileBytes("data.arc") == kNewCopy);
      // The clean run must leave no TEMP.@@@ beside the result.
      EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"data.arc"});
      if (existed) {
        EXPECT_EQ(ModeOf("data.arc"), 0640u);
      }
      trace = g_plan.trace;
    }
    for (const auto& [kind, nth] : CallsOf(trace)) {
      for (int err : kErrnos) {
        SCOPED_TRACE(kind + " #" + std::to_string(nth) + " failing with " + std::strerror(err));
        ScopedTempDir dir;
        if (existed) WriteFileBytes("data.arc", kOriginal, 0640);
        int code = RunWithPlan(Failing(kind, nth, err), work);
        ASSERT_TRUE(g_plan.injected);
        EXPECT_NE(code, 0);
        std::vector<std::string> names = DirectoryNames();
        // The same two good ends as for an output file: data.arc is there whole, or, where there
        // was none before, nothing is.
        if (existed || names.size() == 1) {
          EXPECT_EQ(names, std::vector<std::string>{"data.arc"});
          const std::string now = ReadFileBytes("data.arc");
          EXPECT_TRUE(now == kOriginal || now == kNewCopy);
        } else {
          EXPECT_EQ(names, std::vector<std::string>{});
        }
      }
    }
  }
}

// A move across file systems, the rename between them failing with EXDEV.
TEST(RewriteFaults, EachFailedCallOfAMoveAcrossFileSystemsLeavesTheFileInOnePlaceAtLeast) {
  auto setup = [] {
    ASSERT_EQ(mkdir("from", 0755), 0);
    ASSERT_EQ(mkdir("to", 0755), 0);
    WriteFileBytes("from/a.mai", kOriginal, 0640);
    // Access and modification time are both set to second 1000000000, far from the present, so a
    // copy that got a fresh time cannot pass for one that kept the old.
    timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "from/a.mai", old_times, 0), 0);
  };
  FaultPlan clean;
  std::vector<std::string> trace;
  {
    ScopedTempDir dir;
    setup();
    // Made after setup and inside this temporary directory, as HostPath must give the very text
    // that the move passes to rename or link.
    clean.cross_device_from = HostPath("from/a.mai");
    ASSERT_EQ(RunWithPlan(clean, [] { MoveFile("from/a.mai", "to/a.mai"); }), 0);
    EXPECT_FALSE(FileExists("from/a.mai"));
    EXPECT_TRUE(ReadFileBytes("to/a.mai") == kOriginal);
    // Mode and time come from the original, though the file in "to" is a new one.
    EXPECT_EQ(ModeOf("to/a.mai"), 0640u);
    struct stat st {};
    ASSERT_EQ(stat("to/a.mai", &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(DirectoryNames("to"), std::vector<std::string>{"a.mai"});
    trace = g_plan.trace;
  }
  ExpectEveryKindCalled(trace);
  for (const auto& [kind, nth] : CallsOf(trace)) {
    for (int err : kErrnos) {
      SCOPED_TRACE(kind + " #" + std::to_string(nth) + " failing with " + std::strerror(err));
      ScopedTempDir dir;
      setup();
      FaultPlan plan = Failing(kind, nth, err);
      // Set afresh for each case, since the path lies in that case's directory. The EXDEV answer
      // and the planned fault work side by side in one run.
      plan.cross_device_from = HostPath("from/a.mai");
      int code = RunWithPlan(plan, [] { MoveFile("from/a.mai", "to/a.mai"); });
      ASSERT_TRUE(g_plan.injected);
      EXPECT_NE(code, 0);
      const bool in_from = FileExists("from/a.mai");
      const bool in_to = FileExists("to/a.mai");
      // Both may be there, for instance when the copy is in place and erasing the original fails.
      // A file in two places is accepted; one in neither is lost data.
      EXPECT_TRUE(in_from || in_to) << "the file is gone";
      if (in_from) {
        EXPECT_TRUE(ReadFileBytes("from/a.mai") == kOriginal);
      }
      if (in_to) {
        EXPECT_TRUE(ReadFileBytes("to/a.mai") == kOriginal);
      }
      const std::vector<std::string> in_to_names =
          in_to ? std::vector<std::string>{"a.mai"} : std::vector<std::string>{};
      // Either the finished file or nothing: a partial copy or a temporary name in "to" fails
      // here.
      EXPECT_EQ(DirectoryNames("to"), in_to_names);
    }
  }
}

// A break that arrives in the middle of the work must leave the old file whole and nothing else.
// The three cases end in CtrlBreak, and the partial copy goes as the stack unwinds.
TEST(RewriteFaults, CtrlBreakWhileWritingRemovesThePartialCopy) {
  struct Case {
    const char* what;
    void (*work)();
  };
  const Case cases[] = {
      {"rewrite in place",
       [] {
         Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
         WriteLine(rewrite.out, "part");
         // raise returns after the handler has run, so the break is pending from the next line on.
         // That makes the moment exact, which a signal from outside would not.
         raise(SIGINT);
         CopyUpper(rewrite);  // reads and writes, and a blocked call would be cut short
         CheckBreak();
         CommitRewrite(rewrite);
       }},
      {"output file",
       [] {
         Rewrite rewrite = BeginOutputFile("f.txt");
         WriteLine(rewrite.out, "part");
         raise(SIGINT);
         CheckBreak();
         CommitRewrite(rewrite);
       }},
      {"move across file systems",
       [] {
         // Set inside the case, as the loop clears g_plan before each one and the path depends on
         // the current directory.
         g_plan.cross_device_from = HostPath("f.txt");
         // Needed for the EXDEV answer. Without it the move would be a plain rename within one
         // file system and no bytes would be copied.
         ScopedSysCalls calls(kFaultyCalls);
         raise(SIGINT);
         MoveFile("f.txt", "sub/f.txt");
       }},
  };
  // Comes before the first raise, as SIGINT would otherwise end the test program.
  InstallBreakHandler();
  for (const Case& c : cases) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    WriteFileBytes("f.txt", kOriginal);
    // Clears faults and paths that an earlier test left, so the move case sees its own setting
    // alone.
    g_plan = FaultPlan{};
    EXPECT_THROW(c.work(), CtrlBreak) << c.what;
    // Without this the next case would start with a break already pending.
    ResetBreak();
    EXPECT_TRUE(ReadFileBytes("f.txt") == kOriginal) << c.what;
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"f.txt", "sub"})) << c.what;
    EXPECT_EQ(DirectoryNames("sub"), std::vector<std::string>{}) << c.what;
  }
}

// The Ctrl-Break that comes during one call of a commit, as SIGINT does:
// the call itself goes on (a write to a file is not cut short).
std::string_view g_break_during;  // "write", "fsync" or ""

// Starts from the real calls and replaces two. The signal is raised first and the real call is
// then made, so the call succeeds and the break has to be noticed afterwards by the code under
// test. The lambdas can capture nothing and read g_break_during instead.
SysCalls BreakDuringCalls() {
  SysCalls calls = HostSysCalls();
  calls.write = [](int fd, const void* d, size_t n) -> ssize_t {
    if (g_break_during == "write") raise(SIGINT);
    return HostSysCalls().write(fd, d, n);
  };
  calls.fsync = [](int fd) {
    if (g_break_during == "fsync") raise(SIGINT);
    return HostSysCalls().fsync(fd);
  };
  return calls;
}

// A Ctrl-Break pending when the new copy would take the name abandons it:
// the old file stays (a new one is not made), nothing else is left, and
// CtrlBreak ends the program with 255. As the listing's last write meets it.
TEST(RewriteFaults, CtrlBreakPendingAtTheCommitAbandonsTheRewrite) {
  struct Case {
    const char* what;
    // Tells whether f.txt is there before the case starts. If so it must survive with its contents
    // and mode; if not, the directory must end up empty.
    bool existed;
    // Gives back a rewrite that is filled but not committed, so that the loop can place the break
    // in the commit itself.
    Rewrite (*begin)();
  };
  const Case cases[] = {
      {"rewrite in place", true,
       [] {
         Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
         CopyUpper(rewrite);
         return rewrite;
       }},
      {"output file replacing one", true,
       [] {
         Rewrite rewrite = BeginOutputFile("f.txt");
         WriteText(rewrite.out, kNewCopy);
         WriteLine(rewrite.out, "the last line");
         return rewrite;
       }},
      {"new output file", false,
       [] {
         Rewrite rewrite = BeginOutputFile("f.txt");
         WriteText(rewrite.out, kNewCopy);
         WriteLine(rewrite.out, "the last line");
         return rewrite;
       }},
      {"new output file made under its name", false,
       [] {
         Rewrite rewrite = BeginNewOutputFileHost("f.txt", "f.txt");
         WriteText(rewrite.out, kNewCopy);
         WriteLine(rewrite.out, "the last line");
         return rewrite;
       }},
      {"rewrite by an outside program", true,
       [] { return BeginRewriteByNameHost("f.txt", "f.txt", "TEMP.@@@"); }},
  };
  const SysCalls calls = BreakDuringCalls();
  // The SIGINT action in force is saved and put back at the end, so this test's handler does not
  // stay for later ones.
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  InstallBreakHandler();
  for (const Case& c : cases) {
    // Three moments for the break: before the commit, during its write and during its fsync. Five
    // cases at three moments, less the one skipped below, make 14 runs.
    for (std::string_view when : {"", "write", "fsync"}) {
      SCOPED_TRACE(std::string(c.what) + (when.empty() ? ", pending before" : ", during ") +
                   std::string(when));
      ScopedTempDir dir;
      if (c.existed) WriteFileBytes("f.txt", kOriginal, 0640);
      Rewrite rewrite = c.begin();
      // The new copy's last bytes are still held, to be written by the
      // commit; the outside program's copy is written already.
      if (rewrite.kind == RewriteKind::kByName && when == "write") continue;
      // Guards the setting: if nothing were held, the commit would have nothing to write and the
      // break "during write" would never be raised.
      EXPECT_TRUE(rewrite.kind == RewriteKind::kByName || HeldBytes(rewrite.out) > 0);
      if (when.empty()) MarkBreak();
      // Set after begin, and the changed calls are in force around the commit alone, so the writes
      // that filled the copy raise nothing.
      g_break_during = when;
      {
        ScopedSysCalls scoped(calls);
        EXPECT_THROW(CommitRewrite(rewrite), CtrlBreak);
      }
      // Switched off before the break is reset and the next case writes its files.
      g_break_during = "";
      ResetBreak();
      // The rewrite must be finished with, even though the commit threw, so that its destructor
      // has nothing left to undo.
      EXPECT_FALSE(rewrite.active);
      if (c.existed) {
        EXPECT_TRUE(ReadFileBytes("f.txt") == kOriginal);
        EXPECT_EQ(ModeOf("f.txt"), 0640u);
        EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"f.txt"});
      } else {
        EXPECT_EQ(DirectoryNames(), std::vector<std::string>{});
      }
    }
  }
  sigaction(SIGINT, &previous, nullptr);
}

// ---- Rewrites in place ----

TEST(RewriteInPlace, PutsTheCopyInPlaceWithTheOriginalsModeAndSpelling) {
  ScopedTempDir dir;
  WriteFileBytes("sfile.fwd", "old\r\n", 0640);
  Rewrite rewrite = BeginRewrite("SFILE.FWD", "Temp.@@@");
  CopyUpper(rewrite);
  CommitRewrite(rewrite);
  EXPECT_EQ(ReadFileBytes("sfile.fwd"), "OLD\r\n");
  EXPECT_EQ(ModeOf("sfile.fwd"), 0640u);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"sfile.fwd"});
}

TEST(RewriteInPlace, AsRootKeepsTheOriginalsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  ScopedTempDir dir;
  WriteFileBytes("sfile.fwd", "old");
  // Two different numbers, so that an owner and group passed in the wrong order would show.
  ASSERT_EQ(chown("sfile.fwd", 1234, 5678), 0);
  Rewrite rewrite = BeginRewrite("sfile.fwd", "Temp.@@@");
  CopyUpper(rewrite);
  CommitRewrite(rewrite);
  struct stat st {};
  ASSERT_EQ(stat("sfile.fwd", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  // The original had no line end; the "\r\n" comes from WriteLine in CopyUpper.
  EXPECT_EQ(ReadFileBytes("sfile.fwd"), "OLD\r\n");
}

// The refusal comes at the commit, when the copy is already complete, so the work is kept in
// Temp.@@@ and the reason says where. The test is not skipped for root, to whom the kernel would
// allow the rename, so the mode bits themselves must be looked at.
TEST(RewriteInPlace, AReadOnlyOriginalStaysAndTheTemporaryFileKeepsTheWholeCopy) {
  ScopedTempDir dir;
  WriteFileBytes("sfile.fwd", "old\r\n", 0444);
  Rewrite rewrite = BeginRewrite("sfile.fwd", "Temp.@@@");
  CopyUpper(rewrite);
  try {
    CommitRewrite(rewrite);
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code, kErrAccessDenied);
    EXPECT_NE(error.reason.find("new copy is in Temp.@@@"), std::string::npos) << error.reason;
  }
  EXPECT_EQ(ReadFileBytes("sfile.fwd"), "old\r\n");
  EXPECT_EQ(ModeOf("sfile.fwd"), 0444u);
  EXPECT_EQ(ReadFileBytes("Temp.@@@"), "OLD\r\n");
}

// Whatever has the temporary name is a leftover: it makes way, and a link
// of that name is removed, never written through.
TEST(RewriteInPlace, WhateverHasTheTemporaryNameMakesWay) {
  struct Case {
    const char* what;
    void (*make)();
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"a file from an earlier stop",
       [] { WriteFileBytes("Temp.@@@", "old copy, longer\r\n", 0644); }},
      {"the same name in other case", [] { WriteFileBytes("TEMP.@@@", "old copy\r\n", 0644); }},
      {"a symbolic link", [] { ASSERT_EQ(symlink("precious", "Temp.@@@"), 0); }},
      {"a hard link", [] { ASSERT_EQ(link("precious", "Temp.@@@"), 0); }},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("precious", "precious data\r\n");
    WriteFileBytes("f.txt", "a\r\n", 0640);
    // Run after "precious" is written, as the hard link needs it to exist.
    c.make();
    Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
    struct stat st {};
    // lstat, not stat: a link left under the name would otherwise be taken for the regular file it
    // leads to.
    ASSERT_EQ(lstat(rewrite.temp_host.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;  // nobody else reads the copy
    CopyUpper(rewrite);
    CommitRewrite(rewrite);
    EXPECT_EQ(ReadFileBytes("f.txt"), "A\r\n") << c.what;
    EXPECT_EQ(ReadFileBytes("precious"), "precious data\r\n") << c.what;
    // The leftover is gone in the other spelling too: TEMP.@@@ would show up here as a third name.
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"f.txt", "precious"})) << c.what;
  }
}

// The limits of making way: a read-only file or a directory is not treated as a leftover. The
// codes are those of DOS: 5 access denied, 3 path not found, 2 file not found.
TEST(RewriteInPlace, AReadOnlyFileOrADirectoryOfTheTemporaryNameIsRefused) {
  ScopedTempDir dir;
  WriteFileBytes("f.txt", "a\r\n");
  WriteFileBytes("Temp.@@@", "kept\r\n", 0444);
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("f.txt", "Temp.@@@"); }), 5);
  EXPECT_EQ(ReadFileBytes("Temp.@@@"), "kept\r\n");
  ASSERT_EQ(mkdir("sub.@@@", 0755), 0);
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("f.txt", "sub.@@@"); }), 5);
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("missing/f.txt", "Temp.@@@"); }), 3);
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("missing.txt", "Temp.@@@"); }), 2);
  // None of the refused calls has touched the file, though some had found it already.
  EXPECT_EQ(ReadFileBytes("f.txt"), "a\r\n");
}

TEST(RewriteInPlace, ALinkIsFollowedAndStays) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("real", 0755), 0);
  WriteFileBytes("real/a.dat", "x\r\n", 0600);
  ASSERT_EQ(symlink("real/a.dat", "a.fwd"), 0);
  Rewrite rewrite = BeginRewrite("a.fwd", "Temp.@@@");
  // The temporary file stands beside the real file, not beside the link. The last step is a
  // rename, which works within one file system and would otherwise replace the link.
  EXPECT_EQ(rewrite.temp_host, dir.path + "/real/Temp.@@@");
  CopyUpper(rewrite);
  CommitRewrite(rewrite);
  struct stat st {};
  ASSERT_EQ(lstat("a.fwd", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes("real/a.dat"), "X\r\n");
  EXPECT_EQ(ModeOf("real/a.dat"), 0600u);
  EXPECT_EQ(DirectoryNames("real"), std::vector<std::string>{"a.dat"});
}

// A file that is, or leads to, the temporary file would be removed as a
// leftover before it is read: it is refused and nothing is touched.
TEST(RewriteInPlace, AFileThatIsOrLeadsToTheTemporaryFileIsRefused) {
  // The cases reach the temporary file by its name, by its name in other case, by a symbolic link
  // and by a hard link, which shares no part of the name and can be known just by being the same
  // file.
  struct Case {
    const char* what;
    const char* name;
    void (*make)();
  };
  const Case cases[] = {
      {"its own name", "Temp.@@@", [] {}},
      {"its name in other case", "TEMP.@@@", [] {}},
      {"a symbolic link beside it", "a.fwd", [] { ASSERT_EQ(symlink("Temp.@@@", "a.fwd"), 0); }},
      {"a hard link beside it", "a.fwd", [] { ASSERT_EQ(link("Temp.@@@", "a.fwd"), 0); }},
      {"a link to one in another directory", "a.fwd",
       [] {
         ASSERT_EQ(mkdir("other", 0755), 0);
         // This file is not the one that would be removed, but it has the temporary name at the
         // end of the link, and that is enough for a refusal.
         WriteFileBytes("other/Temp.@@@", "kept\r\n");
         ASSERT_EQ(symlink("other/Temp.@@@", "a.fwd"), 0);
       }},
      {"a link named like it", "Temp.@@@",
       [] {
         // The Temp.@@@ that the loop made gives way to a link. Removing it as a leftover would
         // take away the user's link, though f.txt itself would remain.
         ASSERT_EQ(unlink("Temp.@@@"), 0);
         WriteFileBytes("f.txt", "kept\r\n");
         ASSERT_EQ(symlink("f.txt", "Temp.@@@"), 0);
       }},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("Temp.@@@", "kept\r\n");
    c.make();
    // Taken after make(), as the cases set up different files.
    const std::vector<std::string> before = DirectoryNames();
    try {
      BeginRewrite(c.name, "Temp.@@@");
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrAccessDenied) << c.what;
      // Other refusals give the same code, so the reason must show that this rule was the one that
      // applied.
      EXPECT_NE(error.reason.find("temporary file"), std::string::npos) << error.reason;
    }
    // In the last case this reads f.txt through the link, which also holds "kept".
    EXPECT_EQ(ReadFileBytes("Temp.@@@"), "kept\r\n") << c.what;
    EXPECT_EQ(DirectoryNames(), before) << c.what;
  }
}

TEST(LeadsToName, LooksAtTheNameAndWhereALinkLeads) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("other", 0755), 0);
  WriteFileBytes("other/temp.@@@", "");
  WriteFileBytes("plain.fwd", "");
  ASSERT_EQ(symlink("other/temp.@@@", "link.fwd"), 0);
  ASSERT_EQ(symlink("plain.fwd", "Temp.@@@"), 0);
  struct {
    const char* path;
    bool leads;
  } const cases[] = {
      {"./plain.fwd", false},     {"./link.fwd", true},     {"./Temp.@@@", true},
      {"./other/temp.@@@", true}, {"./missing.fwd", false}, {"./TEMP.@@@X", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadsToName(c.path, "Temp.@@@"), c.leads) << c.path;
}

// ---- Only regular files ----

mode_t TypeOf(const std::string& path) {
  // Zeroed, so a name that is gone gives 0 and fails the comparison with the type noted before.
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & S_IFMT;
}

TEST(RegularFilesOnly, EveryOtherKindIsRefusedBeforeAnythingIsCreated) {
  for (const char* kind : kSpecialNodeKinds) {
    for (bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (through_link ? " through a link" : ""));
      ScopedTempDir dir;
      // Just root can make a device node; the other kinds are still tested without it.
      if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
      ASSERT_TRUE(MakeSpecialNode(kind, "node")) << "cannot make " << kind;
      if (through_link) {
        ASSERT_EQ(symlink("node", "n.fwd"), 0);
      }
      const std::string name = through_link ? "n.fwd" : "node";
      // Noted before the attempts, to show afterwards that the node was neither replaced nor
      // removed.
      const mode_t type = TypeOf("node");
      // The unary plus gives plain function pointers of one type, without which the list could not
      // be deduced.
      auto attempts = {
          +[](const std::string& n) { BeginRewrite(n, "Temp.@@@"); },
          +[](const std::string& n) { BeginOutputFile(n); },
          +[](const std::string& n) { MoveFile(n, "moved"); },
      };
      for (auto attempt : attempts) {
        try {
          attempt(name);
          ADD_FAILURE() << "not refused";
        } catch (const DosError& error) {
          EXPECT_EQ(error.code, kErrAccessDenied);
          // The reason must name the kind of node, so that the user learns why an existing name
          // was refused.
          EXPECT_NE(error.reason.find(kind), std::string::npos) << error.reason;
        }
        EXPECT_EQ(TypeOf("node"), type);
        const std::vector<std::string> names = through_link
                                                   ? std::vector<std::string>{"n.fwd", "node"}
                                                   : std::vector<std::string>{"node"};
        // Checked after each attempt, so that a temporary file is put down to the call that made
        // it.
        EXPECT_EQ(DirectoryNames(), names);
      }
    }
  }
}

// Erasing and renaming need no reading of the file, so the system itself would allow them on such
// a node; the refusal has to come from a check made before the call.
TEST(RegularFilesOnly, EraseAndRenameLeaveEveryOtherKindAlone) {
  for (const char* kind : kSpecialNodeKinds) {
    SCOPED_TRACE(kind);
    ScopedTempDir dir;
    if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
    ASSERT_TRUE(MakeSpecialNode(kind, "node"));
    const mode_t type = TypeOf("node");
    for (auto attempt : {+[] { EraseFile("node"); }, +[] { RenameFile("node", "renamed"); }}) {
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

// ---- Two runs ----

TEST(TwoRuns, ASecondRewriteInPlaceInOneDirectoryIsRefused) {
  ScopedTempDir dir;
  WriteFileBytes("a.txt", "a\r\n");
  WriteFileBytes("b.txt", "b\r\n");
  ASSERT_EQ(mkdir("other", 0755), 0);
  WriteFileBytes("other/c.txt", "c\r\n");
  // Left open on purpose: as long as this rewrite is not committed, it stands for another run at
  // work.
  Rewrite first = BeginRewrite("a.txt", "temp##_.@@@");
  WriteLine(first.out, "A");
  // The second name differs from the one in use and is refused as well, so what is guarded is the
  // directory, not the temporary name.
  for (const char* temp : {"temp##_.@@@", "Temp.@@@"}) {
    try {
      BeginRewrite("b.txt", temp);
      ADD_FAILURE() << "a second run was let in";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrAccessDenied);
      EXPECT_NE(error.reason.find("another run is at work"), std::string::npos) << error.reason;
    }
  }
  // Another directory is free.
  Rewrite elsewhere = BeginRewrite("other/c.txt", "temp##_.@@@");
  CopyUpper(elsewhere);
  CommitRewrite(elsewhere);
  // Committed after the one in the other directory, so the two were really open at the same time.
  CommitRewrite(first);
  EXPECT_EQ(ReadFileBytes("a.txt"), "A\r\n");
  // The refused attempts have not changed the file they were meant for.
  EXPECT_EQ(ReadFileBytes("b.txt"), "b\r\n");
  EXPECT_EQ(ReadFileBytes("other/c.txt"), "C\r\n");
  // Once the first is done, the directory is free again.
  Rewrite next = BeginRewrite("b.txt", "temp##_.@@@");
  CopyUpper(next);
  CommitRewrite(next);
  EXPECT_EQ(ReadFileBytes("b.txt"), "B\r\n");
}

// ---- Output files ----

TEST(OutputFile, CreatesOrReplacesAndKeepsTheReplacedFilesMode) {
  ScopedTempDir dir;
  WriteFileBytes("old.txt", "old contents, longer\r\n", 0640);
  // A fixed mask makes the mode of a new file predictable: 0666 without 022 is 0644. The old mask
  // is put back before the modes are compared.
  const mode_t mask = umask(022);
  for (const char* name : {"old.txt", "new.txt"}) {
    Rewrite rewrite = BeginOutputFile(name);
    WriteLine(rewrite.out, name);
    EXPECT_FALSE(ReadFileBytes("old.txt").empty());  // nothing replaced before the commit
    CommitRewrite(rewrite);
    EXPECT_EQ(ReadFileBytes(name), std::string(name) + "\r\n");
  }
  umask(mask);
  EXPECT_EQ(ModeOf("old.txt"), 0640u);
  // The new file is made private at first if it goes through a temporary file, so 0644 shows that
  // the usual bits were set before the end.
  EXPECT_EQ(ModeOf("new.txt"), 0644u);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"new.txt", "old.txt"}));
}

// An output name that is a symbolic link: the file is made, or replaced,
// where the link leads, in that directory, also when nothing has that name
// yet; the link stays as it was.
TEST(OutputFile, ALinkIsFollowedToWhereItLeadsAlsoToANameNotYetThere) {
  struct Kind {
    const char* what;
    void (*write)(const std::string& name);
  };
  const Kind kinds[] = {
      {"output file",
       [](const std::string& name) {
         Rewrite rewrite = BeginOutputFile(name);
         WriteLine(rewrite.out, "new");
         CommitRewrite(rewrite);
       }},
      {"output file made under its new name",
       [](const std::string& name) {
         Rewrite rewrite = BeginNewOutputFileHost(HostPath(name), name);
         WriteLine(rewrite.out, "new");
         CommitRewrite(rewrite);
       }},
      {"rewrite by an outside program",
       [](const std::string& name) {
         Rewrite rewrite = BeginRewriteByNameHost(HostPath(name), name, "TEMP.@@@");
         // Plays the outside program, which writes its result under the temporary name.
         WriteFileBytes(rewrite.temp_host, "new\r\n");
         CommitRewrite(rewrite);
       }},
  };
  struct Case {
    const char* link;  // the output name, a link
    std::string to;    // what the link holds
    const char* file;  // where the new file must stand
    // Everything that "real" must hold afterwards, so a temporary file left there shows as well.
    std::vector<std::string> in_real;
  };
  for (const Kind& kind : kinds) {
    // The links lead to an existing file, to a new name, up out of another directory, through a
    // second link and by an absolute path. In the third, "../real/up.txt" counts from "sub", where
    // the link stands, and not from the current directory.
    const Case cases[] = {
        {"out.lst", "real/old.txt", "real/old.txt", {"old.txt"}},
        {"out.lst", "real/new.txt", "real/new.txt", {"new.txt", "old.txt"}},
        {"sub/out.lst", "../real/up.txt", "real/up.txt", {"old.txt", "up.txt"}},
        {"out.lst", "hop", "real/chain.txt", {"chain.txt", "old.txt"}},        // hop leads on
        {"out.lst", "/real/abs.txt", "real/abs.txt", {"abs.txt", "old.txt"}},  // under dir.path
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ": " + c.link + " -> " + c.to);
      ScopedTempDir dir;
      ASSERT_EQ(mkdir("real", 0755), 0);
      ASSERT_EQ(mkdir("sub", 0755), 0);
      WriteFileBytes("real/old.txt", "old\r\n");
      ASSERT_EQ(symlink("real/chain.txt", "hop"), 0);
      // The directory's path is known just at run time, so the table holds the part below it:
      // "/real/abs.txt" becomes dir.path followed by "/real/abs.txt".
      const std::string to = c.to.starts_with("/") ? dir.path + c.to : c.to;
      ASSERT_EQ(symlink(to.c_str(), c.link), 0);
      kind.write(c.link);
      EXPECT_EQ(ReadFileBytes(c.file), "new\r\n");
      // readlink adds no closing zero. The array starts out zeroed and one byte is held back, so
      // the text is always ended.
      char held[512] = {};
      ASSERT_GT(readlink(c.link, held, sizeof held - 1), 0) << "the link is gone";
      EXPECT_EQ(std::string(held), to);
      EXPECT_EQ(DirectoryNames("real"), c.in_real);
    }
    // Where the link leads to a missing directory, or round in a loop,
    // nothing is made and the link stays.
    ScopedTempDir dir;
    ASSERT_EQ(symlink("nodir/x.txt", "out.lst"), 0);
    ASSERT_EQ(symlink("loop", "loop"), 0);
    EXPECT_EQ(DosCodeOf([&] { kind.write("out.lst"); }), kErrPathNotFound) << kind.what;
    // Which error a loop gives is left open; the test asks just for a code other than -1.
    EXPECT_NE(DosCodeOf([&] { kind.write("loop"); }), -1) << kind.what;
    EXPECT_EQ(DirectoryNames("."), (std::vector<std::string>{"loop", "out.lst"})) << kind.what;
    struct stat st {};
    EXPECT_TRUE(lstat("out.lst", &st) == 0 && S_ISLNK(st.st_mode)) << kind.what;
    EXPECT_TRUE(lstat("loop", &st) == 0 && S_ISLNK(st.st_mode)) << kind.what;
  }
}

// Refused at the beginning, before the caller has produced output that would then have nowhere to
// go.
TEST(OutputFile, AReadOnlyFileOrAMissingDirectoryIsRefusedBeforeAnythingIsWritten) {
  ScopedTempDir dir;
  WriteFileBytes("ro.txt", "kept", 0444);
  EXPECT_EQ(DosCodeOf([] { BeginOutputFile("ro.txt"); }), 5);
  EXPECT_EQ(DosCodeOf([] { BeginOutputFile("nodir/x.txt"); }), 3);
  EXPECT_EQ(ReadFileBytes("ro.txt"), "kept");
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"ro.txt"});
}

TEST(OutputFile, WithoutItsOwnSyncAndTheFileSystemSyncedOnce) {
  ScopedTempDir dir;
  FaultPlan plan;
  EXPECT_EQ(RunWithPlan(plan,
                        [] {
                          for (const char* name : {"1.msg", "2.msg"}) {
                            // With sync off neither the file nor its directory is synced by the
                            // commit. The one syncfs after the loop covers both files, which is
                            // cheaper when many are written.
                            Rewrite rewrite = BeginOutputFile(name, {.sync = false});
                            WriteLine(rewrite.out, name);
                            CommitRewrite(rewrite);
                          }
                          SyncFileSystemOf(".");
                        }),
            0);
  EXPECT_EQ(std::count(g_plan.trace.begin(), g_plan.trace.end(), "fsync"), 0);
  EXPECT_EQ(std::count(g_plan.trace.begin(), g_plan.trace.end(), "syncfs"), 1);
  EXPECT_EQ(ReadFileBytes("2.msg"), "2.msg\r\n");
  // The directory is missing, which is error 3 here as with a file that cannot be made.
  EXPECT_EQ(DosCodeOf([] { SyncFileSystemOf("nodir/x"); }), 3);
}

// Many rewrites in place with their directory synced once at the end: one
// sync per copy, one for the directory, and every copy in place.
TEST(RewriteInPlace, TheDirectoryCanBeSyncedOnceForMany) {
  ScopedTempDir dir;
  for (const char* name : {"a.fwd", "b.fwd", "c.fwd"}) WriteFileBytes(name, "old\r\n");
  FaultPlan plan;
  std::string last_target;
  EXPECT_EQ(RunWithPlan(plan,
                        [&] {
                          for (const char* name : {"a.fwd", "b.fwd", "c.fwd"}) {
                            Rewrite rewrite =
                                BeginRewrite(name, "Temp.@@@", {.sync_directory = false});
                            WriteLine(rewrite.out, std::string("new ") + name);
                            // Taken before the commit, while the rewrite still describes its
                            // target.
                            last_target = rewrite.target_host;
                            CommitRewrite(rewrite);
                          }
                          SyncDirectoryOfHost(last_target, "c.fwd");
                        }),
            0);
  // Three copies synced once each and one sync of the directory make 4; with a sync of the
  // directory for each copy it would be 6.
  EXPECT_EQ(std::count(g_plan.trace.begin(), g_plan.trace.end(), "fsync"), 4);
  EXPECT_EQ(ReadFileBytes("b.fwd"), "new b.fwd\r\n");
  EXPECT_FALSE(FileExists("Temp.@@@"));
  // A failed directory sync is reported.
  EXPECT_EQ(
      RunWithPlan(Failing("fsync", 1, EIO), [&] { SyncDirectoryOfHost(last_target, "c.fwd"); }),
      kErrDeviceWriteFault);
}

// ---- Moves ----

TEST(MoveFile, WithinOneFileSystemIsARenameThatNeverReplaces) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("to", 0755), 0);
  WriteFileBytes("a.mai", "a");
  WriteFileBytes("b.mai", "b");
  WriteFileBytes("to/b.mai", "there");
  WriteFileBytes("ro.mai", "ro", 0444);
  // The target is given with a backslash, as a DOS path, and must land in the directory "to".
  MoveFile("a.mai", "to\\a.mai");
  EXPECT_EQ(ReadFileBytes("to/a.mai"), "a");
  EXPECT_FALSE(FileExists("a.mai"));
  struct {
    const char* from;
    const char* to;
    int code;
  } const refused[] = {
      {"b.mai", "to/b.mai", 5},       {"ro.mai", "to/ro.mai", 5},  {"missing.mai", "to/m.mai", 2},
      {"nodir/x.mai", "to/x.mai", 3}, {"b.mai", "nodir/b.mai", 3},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(DosCodeOf([&] { MoveFile(c.from, c.to); }), c.code) << c.from << " -> " << c.to;
  }
  // After the refusals, source and target must both be as they were; a plain rename would have
  // replaced to/b.mai.
  EXPECT_EQ(ReadFileBytes("b.mai"), "b");
  EXPECT_EQ(ReadFileBytes("to/b.mai"), "there");
  EXPECT_EQ(ReadFileBytes("ro.mai"), "ro");
}

TEST(MoveFile, AcrossRealFileSystemsCopiesThenErases) {
  ScopedTempDir dir;
  struct stat here {};
  struct stat shm {};
  // Equal device numbers mean one file system, where the move would be a rename and show nothing
  // about copying.
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  // The process number keeps runs at the same time apart, as this directory is shared.
  const std::string target = "/dev/shm/sysopkit-move-" + std::to_string(getpid());
  // An unusual mode, which a new file would not get by chance, so a match shows that it was
  // copied.
  WriteFileBytes("a.mai", kOriginal, 0604);
  MoveFile("a.mai", target);
  EXPECT_FALSE(FileExists("a.mai"));
  EXPECT_TRUE(ReadFileBytes(target) == kOriginal);
  EXPECT_EQ(ModeOf(target), 0604u);
  WriteFileBytes("b.mai", "b");
  EXPECT_EQ(DosCodeOf([&] { MoveFile("b.mai", target); }), 5);  // never replaces
  EXPECT_EQ(ReadFileBytes("b.mai"), "b");
  EXPECT_TRUE(ReadFileBytes(target) == kOriginal);
  // Lies outside the temporary directory, so it has to be removed here.
  unlink(target.c_str());
}

// ---- Output files made under a new name ----

TEST(RewriteNewName, ANewNameIsMadeUnderItAndAnExistingOneGoesThroughATemporaryFile) {
  ScopedTempDir dir;
  const mode_t mask = umask(022);
  Rewrite made = BeginNewOutputFileHost("new.txt", "NEW.TXT", {.sync = false});
  // The kind shows the path taken: a free name is made directly, while an existing file below goes
  // through a copy and reports kOutput.
  EXPECT_EQ(made.kind, RewriteKind::kNewName);
  WriteLine(made.out, "new");
  // Without the flush the line might still be held in memory, and the check of the directory would
  // come before any writing.
  Flush(made.out);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"new.txt"});  // no temporary file
  CommitRewrite(made);
  EXPECT_EQ(ReadFileBytes("new.txt"), "new\r\n");
  EXPECT_EQ(ModeOf("new.txt"), 0644u);

  WriteFileBytes("old.txt", "old\r\n", 0640);
  Rewrite replaced = BeginNewOutputFileHost("old.txt", "OLD.TXT");
  EXPECT_EQ(replaced.kind, RewriteKind::kOutput);
  WriteLine(replaced.out, "replaced");
  Flush(replaced.out);
  EXPECT_EQ(ReadFileBytes("old.txt"), "old\r\n");  // whole until the rename
  EXPECT_EQ(DirectoryNames().size(), 3u);          // new.txt, old.txt and the copy
  CommitRewrite(replaced);
  EXPECT_EQ(ReadFileBytes("old.txt"), "replaced\r\n");
  EXPECT_EQ(ModeOf("old.txt"), 0640u);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"new.txt", "old.txt"}));
  umask(mask);
}

TEST(RewriteNewName, AFileMadeUnderItsNewNameGoesWhenItIsNotCommitted) {
  // The first table fails each write as a full disk does; the second closes the descriptor for
  // real and then reports EIO, so none is left open.
  SysCalls full_disk = HostSysCalls();
  full_disk.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  SysCalls failing_close = HostSysCalls();
  failing_close.close = [](int fd) {
    HostSysCalls().close(fd);
    errno = EIO;
    return -1;
  };
  struct Case {
    const char* what;
    // Both tables are passed in, since a lambda stored as a plain function pointer cannot capture
    // them.
    void (*work)(const SysCalls& full_disk, const SysCalls& failing_close);
    bool raises;
  };
  const Case cases[] = {
      {"abandoned",
       [](const SysCalls&, const SysCalls&) {
         Rewrite rewrite = BeginNewOutputFileHost("new.txt", "NEW.TXT");
         WriteLine(rewrite.out, "part");
         Flush(rewrite.out);
         AbandonRewrite(rewrite);
       },
       false},
      {"Ctrl-Break while writing",
       [](const SysCalls&, const SysCalls&) {
         Rewrite rewrite = BeginNewOutputFileHost("new.txt", "NEW.TXT");
         WriteLine(rewrite.out, "part");
         Flush(rewrite.out);
         raise(SIGINT);
         CheckBreak();
         CommitRewrite(rewrite);
       },
       true},
      {"a full disk at the commit",
       [](const SysCalls& calls, const SysCalls&) {
         Rewrite rewrite = BeginNewOutputFileHost("new.txt", "NEW.TXT");
         WriteLine(rewrite.out, "part");
         // Put in force after the line is written. It is still held, so the commit is the one that
         // meets the full disk.
         ScopedSysCalls failing(calls);
         CommitRewrite(rewrite);
       },
       true},
      {"a close that fails",
       [](const SysCalls&, const SysCalls& calls) {
         Rewrite rewrite = BeginNewOutputFileHost("new.txt", "NEW.TXT", {.sync = false});
         WriteLine(rewrite.out, "part");
         ScopedSysCalls failing(calls);
         CommitRewrite(rewrite);
       },
       true},
  };
  InstallBreakHandler();
  for (const Case& c : cases) {
    ScopedTempDir dir;
    bool raised = false;
    try {
      c.work(full_disk, failing_close);
    } catch (const CtrlBreak&) {
      raised = true;
    } catch (const DosError&) {
      raised = true;
    }
    // Done after each case, as the break raised in the second would otherwise still be pending in
    // the next.
    ResetBreak();
    EXPECT_EQ(raised, c.raises) << c.what;
    // The file stood under its final name from the start, so cleaning up means removing that name,
    // whichever way the work ended.
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{}) << c.what;
  }
}

TEST(RewriteNewName, WhatOthersPutUnderTheNameMeanwhileStaysAndLeaveKeepsThePart) {
  ScopedTempDir dir;
  {
    Rewrite rewrite = BeginNewOutputFileHost("new.txt", "NEW.TXT");
    // The name now leads to a different file. The clean-up must compare the file's identity, as
    // Remove does with only_while, and leave a file that is not its own.
    ASSERT_EQ(unlink("new.txt"), 0);
    WriteFileBytes("new.txt", "theirs\r\n");
    AbandonRewrite(rewrite);
  }
  EXPECT_EQ(ReadFileBytes("new.txt"), "theirs\r\n");
  ASSERT_EQ(unlink("new.txt"), 0);
  {
    Rewrite rewrite = BeginNewOutputFileHost("new.txt", "NEW.TXT");
    WriteLine(rewrite.out, "so far");
    // The opposite of abandoning: what was written so far stays under the name. The line was not
    // flushed here, so leaving has to write out the held bytes too.
    LeaveRewrite(rewrite);
  }
  EXPECT_EQ(ReadFileBytes("new.txt"), "so far\r\n");
}

TEST(RewriteNewName, AMissingDirectoryIsError3) {
  ScopedTempDir dir;
  // The first argument is the path on the host, the second the name shown to the user, which may
  // be in DOS form.
  EXPECT_EQ(DosCodeOf([] { BeginNewOutputFileHost("none/new.txt", "NONE\\NEW.TXT"); }),
            kErrPathNotFound);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{});
}

// ---- end of output files made under a new name ----

}  // namespace
}  // namespace sysopkit
