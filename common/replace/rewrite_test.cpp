#include "common/replace/rewrite.h"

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
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/bounded_string.h"
#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/erase.h"
#include "common/testing/fault_plan.h"
#include "common/files/file_policy.h"
#include "common/replace/move_file.h"
#include "common/replace/new_output_file.h"
#include "common/replace/output_file.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// Copies in to out line by line, upper-cased: a new copy that differs from
// the original in every line.
void CopyUpper(Rewrite& rewrite) {
  while (!IsEof(rewrite.in())) {
    std::string line = ReadLine(rewrite.in());
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    WriteLine(rewrite.out(), line);
  }
}

// Every kind of call a rewrite makes is in the trace of a clean run.
void ExpectEveryKindCalled(const std::vector<std::string>& trace) {
  EXPECT_EQ(KindsNeverCalled(
                trace, {"open", "read", "write", "fsync", "fchmod", "fchown", "rename", "close"}),
            std::vector<std::string>{});
}

// More than one buffer each way, so that reads and writes come several times.
const std::string kOriginal = NumberedLines(12000, "original");
const std::string kNewCopy = UpperCase(kOriginal);

TEST(RewriteFaults, EachFailedCallOfARewriteInPlaceLeavesTheOriginalOrTheNewCopy) {
  FaultPlan clean;
  {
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
  const std::vector<std::string> trace = clean.trace;
  ExpectEveryKindCalled(trace);
  EXPECT_EQ(KindsNeverCalled(trace, {"flock"}), std::vector<std::string>{});
  ForEachFault(trace, [&](FaultPlan& plan) {
    WriteFileBytes("f.txt", kOriginal, 0640);
    int code = RunWithPlan(plan, [] {
      Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
      CopyUpper(rewrite);
      CommitRewrite(rewrite);
    });
    ASSERT_TRUE(plan.injected);
    EXPECT_GT(code, 0) << "the failure was not reported";
    const std::string now = ReadFileBytes("f.txt");
    EXPECT_TRUE(now == kOriginal || now == kNewCopy) << "f.txt is neither whole copy";
    EXPECT_EQ(ModeOf("f.txt"), 0640u);
    // Nothing else stays, but for a rename that failed: then the temporary
    // file holds the whole new copy.
    std::vector<std::string> names = DirectoryNames();
    if (names.size() == 2) {
      EXPECT_EQ(names[0], "Temp.@@@");
      EXPECT_EQ(plan.fail_kind, "rename");
      EXPECT_TRUE(ReadFileBytes("Temp.@@@") == kNewCopy);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"f.txt"});
    }
  });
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
      EXPECT_TRUE(plain_bytes(rewrite.temp_host()) == plain_bytes("data.arc"));
      ASSERT_EQ(unlink(rewrite.temp_host().c_str()), 0);
      std::FILE* made = std::fopen(rewrite.temp_host().c_str(), "wb");
      ASSERT_NE(made, nullptr);
      std::fwrite(kNewCopy.data(), 1, kNewCopy.size(), made);
      ASSERT_EQ(std::fclose(made), 0);
      CommitRewriteByName(rewrite);
    };
    ExpectEachFaultLeavesOldOrNew("data.arc", kOriginal, kNewCopy, existed, work);
  }
}

TEST(RewriteFaults, CtrlBreakWhileWritingRemovesThePartialCopy) {
  struct Case {
    const char* what;
    void (*work)();
  };
  const Case cases[] = {
      {"rewrite in place",
       [] {
         Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
         WriteLine(rewrite.out(), "part");
         raise(SIGINT);
         CopyUpper(rewrite);  // reads and writes, and a blocked call would be cut short
         CheckBreak();
         CommitRewrite(rewrite);
       }},
      {"output file",
       [] {
         OutputFile output = BeginOutputFile("f.txt");
         WriteLine(output.out(), "part");
         raise(SIGINT);
         CheckBreak();
         CommitOutputFile(output);
       }},
      {"move across file systems",
       [] {
         FaultPlan plan;
         plan.cross_device_from = HostPath("f.txt");
         ScopedFaultPlan faults(plan);
         raise(SIGINT);
         MoveFile("f.txt", "sub/f.txt");
       }},
  };
  InstallBreakHandler();
  for (const Case& c : cases) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    WriteFileBytes("f.txt", kOriginal);
    EXPECT_THROW(c.work(), CtrlBreak) << c.what;
    ResetBreak();
    EXPECT_TRUE(ReadFileBytes("f.txt") == kOriginal) << c.what;
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"f.txt", "sub"})) << c.what;
    EXPECT_EQ(DirectoryNames("sub"), std::vector<std::string>{}) << c.what;
  }
}

// The Ctrl-Break that comes during one call of a commit, as SIGINT does:
// the call itself goes on (a write to a file is not cut short).
std::string_view g_break_during;  // "write", "fsync" or ""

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
  // Each case begins, writes, and commits under the calls given, expecting
  // CtrlBreak and the service ended.
  struct Case {
    const char* what;
    bool existed;
    bool by_name;  // the outside program's copy is written already
    void (*run)(const SysCalls& at_commit);
  };
  // The new copy's last bytes are still held, to be written by the commit.
  static const std::string kLastLine = "the last line\r\n";
  auto holds_bytes = [](const TextFile& out, std::size_t written) {
    struct stat st {};
    return fstat(DescriptorOf(out), &st) == 0 && static_cast<std::size_t>(st.st_size) < written;
  };
  static bool (*held)(const TextFile&, std::size_t) = holds_bytes;
  // Replacing a file or making one: the same steps.
  void (*output_file)(const SysCalls&) = [](const SysCalls& at_commit) {
    OutputFile output = BeginOutputFile("f.txt");
    WriteText(output.out(), kNewCopy);
    WriteText(output.out(), kLastLine);
    EXPECT_TRUE(held(output.out(), kNewCopy.size() + kLastLine.size()));
    if (g_break_during.empty()) MarkBreak();  // pending before the commit
    ScopedSysCalls scoped(at_commit);
    EXPECT_THROW(CommitOutputFile(output), CtrlBreak);
    EXPECT_FALSE(output.active());
  };
  const Case cases[] = {
      {"rewrite in place", true, false,
       [](const SysCalls& at_commit) {
         Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
         CopyUpper(rewrite);
         EXPECT_TRUE(held(rewrite.out(), kNewCopy.size()));
         if (g_break_during.empty()) MarkBreak();  // pending before the commit
         ScopedSysCalls scoped(at_commit);
         EXPECT_THROW(CommitRewrite(rewrite), CtrlBreak);
         EXPECT_FALSE(rewrite.active());
       }},
      {"output file replacing one", true, false, output_file},
      {"new output file", false, false, output_file},
      {"new output file made under its name", false, false,
       [](const SysCalls& at_commit) {
         std::optional<NewOutputFile> made = BeginNewOutputFileHost("f.txt", "f.txt");
         ASSERT_TRUE(made);
         WriteText(made->out(), kNewCopy);
         WriteText(made->out(), kLastLine);
         EXPECT_TRUE(held(made->out(), kNewCopy.size() + kLastLine.size()));
         if (g_break_during.empty()) MarkBreak();  // pending before the commit
         ScopedSysCalls scoped(at_commit);
         EXPECT_THROW(CommitNewOutputFile(*made), CtrlBreak);
         EXPECT_FALSE(made->active());
       }},
      {"rewrite by an outside program", true, true,
       [](const SysCalls& at_commit) {
         Rewrite rewrite = BeginRewriteByNameHost("f.txt", "f.txt", "TEMP.@@@");
         if (g_break_during.empty()) MarkBreak();  // pending before the commit
         ScopedSysCalls scoped(at_commit);
         EXPECT_THROW(CommitRewriteByName(rewrite), CtrlBreak);
         EXPECT_FALSE(rewrite.active());
       }},
  };
  const SysCalls calls = BreakDuringCalls();
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  InstallBreakHandler();
  for (const Case& c : cases) {
    for (std::string_view when : {"", "write", "fsync"}) {
      SCOPED_TRACE(std::string(c.what) + (when.empty() ? ", pending before" : ", during ") +
                   std::string(when));
      if (c.by_name && when == "write") continue;
      ScopedTempDir dir;
      if (c.existed) WriteFileBytes("f.txt", kOriginal, 0640);
      g_break_during = when;
      c.run(calls);
      g_break_during = "";
      ResetBreak();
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
  ASSERT_EQ(chown("sfile.fwd", 1234, 5678), 0);
  Rewrite rewrite = BeginRewrite("sfile.fwd", "Temp.@@@");
  CopyUpper(rewrite);
  CommitRewrite(rewrite);
  struct stat st {};
  ASSERT_EQ(stat("sfile.fwd", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(ReadFileBytes("sfile.fwd"), "OLD\r\n");
}

// A file made read-only at the next fsync (of the new copy), as the sysop's
// chmod that comes while the copy is synced; nullptr: none.
const char* g_read_only_at_fsync = nullptr;

SysCalls ReadOnlyAtFsyncCalls() {
  SysCalls calls = HostSysCalls();
  calls.fsync = [](int fd) {
    if (g_read_only_at_fsync != nullptr) chmod(std::exchange(g_read_only_at_fsync, nullptr), 0444);
    return HostSysCalls().fsync(fd);
  };
  return calls;
}

// A read-only original stays; the temporary file keeps the whole new copy,
// writable, so that once the original may be written the next rewrite there
// removes it as a leftover and goes through. A copy refused from the start
// is the runner's own, with the bits of a temporary file; one refused after
// the original's bits were given (the original became read-only while the
// copy was synced) keeps bits that were writable.
TEST(RewriteInPlace, AReadOnlyOriginalStaysAndTheKeptCopyNeverStopsTheNextRewrite) {
  struct Case {
    const char* what;
    void (*rewrite)();
    bool at_fsync;  // read-only only from the copy's sync on
  };
  void (*in_place)() = [] {
    Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
    CopyUpper(rewrite);
    CommitRewrite(rewrite);
  };
  void (*in_a_pass)() = [] {
    RewritePass pass = BeginRewritePass("Temp.@@@");
    Rewrite rewrite = BeginRewriteInPass(pass, "./f.txt", "f.txt");
    CopyUpper(rewrite);
    CommitRewrite(rewrite);
    EndRewritePass(pass);
  };
  const Case cases[] = {
      {"in place, read-only from the start", in_place, false},
      {"in a pass, read-only from the start", in_a_pass, false},
      {"in place, read-only while the copy is synced", in_place, true},
      {"in a pass, read-only while the copy is synced", in_a_pass, true},
  };
  const SysCalls calls = ReadOnlyAtFsyncCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFileBytes("f.txt", "old\r\n", c.at_fsync ? 0640 : 0444);
    if (geteuid() == 0) {
      ASSERT_EQ(chown("f.txt", 1234, 5678), 0);
    }
    g_read_only_at_fsync = c.at_fsync ? "f.txt" : nullptr;
    try {
      ScopedSysCalls scoped(calls);
      c.rewrite();
      ADD_FAILURE() << "a read-only file was replaced";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrAccessDenied);
      EXPECT_NE(error.reason.find("new copy is in Temp.@@@"), std::string::npos) << error.reason;
    }
    g_read_only_at_fsync = nullptr;
    EXPECT_EQ(ReadFileBytes("f.txt"), "old\r\n");
    EXPECT_EQ(ModeOf("f.txt"), 0444u);
    EXPECT_EQ(ReadFileBytes("Temp.@@@"), "OLD\r\n");
    EXPECT_FALSE(IsReadOnlyMode(ModeOf("Temp.@@@"))) << std::oct << ModeOf("Temp.@@@");
    if (!c.at_fsync) {
      struct stat kept {};
      ASSERT_EQ(stat("Temp.@@@", &kept), 0);
      EXPECT_EQ(kept.st_mode & 07777, 0600u);
      EXPECT_EQ(kept.st_uid, geteuid());
    }
    // The sysop lets the file be written: the next run goes through.
    ASSERT_EQ(chmod("f.txt", 0640), 0);
    EXPECT_EQ(DosCodeOf(c.rewrite), -1);
    EXPECT_EQ(ReadFileBytes("f.txt"), "OLD\r\n");
    EXPECT_EQ(ModeOf("f.txt"), 0640u);
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"f.txt"});
  }
}

// A failure of the rename itself: the original stays; a rewrite in place
// keeps its complete copy in the temporary file and says so, the next
// rewrite there going through; the archiver's copy is removed.
TEST(RewriteInPlace, ARenameThatFailsKeepsTheWholeCopyInTheTemporaryFile) {
  struct Case {
    const char* what;
    void (*rewrite)();
    bool kept;  // the temporary file keeps the new copy
  };
  const Case cases[] = {
      {"in place",
       [] {
         Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
         CopyUpper(rewrite);
         CommitRewrite(rewrite);
       },
       true},
      {"by an outside program",
       [] {
         Rewrite rewrite = BeginRewriteByNameHost("f.txt", "f.txt", "Temp.@@@");
         WriteFileBytes(rewrite.temp_host(), "OLD\r\n");
         CommitRewriteByName(rewrite);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFileBytes("f.txt", "old\r\n", 0640);
    FaultPlan plan = Failing("rename", 1, EIO);
    std::string reason;
    EXPECT_EQ(RunWithPlan(plan,
                          [&] {
                            try {
                              c.rewrite();
                            } catch (const DosError& error) {
                              reason = error.reason;
                              throw;
                            }
                          }),
              kErrDeviceWriteFault);
    EXPECT_TRUE(plan.injected);
    EXPECT_EQ(ReadFileBytes("f.txt"), "old\r\n");
    if (c.kept) {
      EXPECT_NE(reason.find("the new copy is in Temp.@@@"), std::string::npos) << reason;
      EXPECT_EQ(ReadFileBytes("Temp.@@@"), "OLD\r\n");
      EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"Temp.@@@", "f.txt"}));
      EXPECT_EQ(DosCodeOf(c.rewrite), -1);
      EXPECT_EQ(ReadFileBytes("f.txt"), "OLD\r\n");
    }
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"f.txt"});
  }
}

// The copy gets the original's bits as the original stands when it is
// replaced: one made writable during the rewrite is not made read-only again.
TEST(RewriteInPlace, TheCopyTakesTheBitsTheOriginalHasAtTheCommit) {
  ScopedTempDir dir;
  WriteFileBytes("f.txt", "old\r\n", 0444);
  Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
  CopyUpper(rewrite);
  ASSERT_EQ(chmod("f.txt", 0640), 0);
  CommitRewrite(rewrite);
  EXPECT_EQ(ReadFileBytes("f.txt"), "OLD\r\n");
  EXPECT_EQ(ModeOf("f.txt"), 0640u);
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
    c.make();
    Rewrite rewrite = BeginRewrite("f.txt", "Temp.@@@");
    struct stat st {};
    ASSERT_EQ(lstat(rewrite.temp_host().c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;  // nobody else reads the copy
    CopyUpper(rewrite);
    CommitRewrite(rewrite);
    EXPECT_EQ(ReadFileBytes("f.txt"), "A\r\n") << c.what;
    EXPECT_EQ(ReadFileBytes("precious"), "precious data\r\n") << c.what;
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"f.txt", "precious"})) << c.what;
  }
}

TEST(RewriteInPlace, AReadOnlyFileOrADirectoryOfTheTemporaryNameIsRefused) {
  ScopedTempDir dir;
  WriteFileBytes("f.txt", "a\r\n");
  WriteFileBytes("Temp.@@@", "kept\r\n", 0444);
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("f.txt", "Temp.@@@"); }), 5);
  EXPECT_EQ(ReadFileBytes("Temp.@@@"), "kept\r\n");
  ASSERT_EQ(mkdir("sub.@@@", 0755), 0);
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("f.txt", "sub.@@@"); }), 5);
  try {
    BeginRewrite("f.txt", "sub.@@@");
  } catch (const DosError& error) {
    EXPECT_EQ(error.reason, NotRegularReason(S_IFDIR));  // said as for every other node
  }
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("missing/f.txt", "Temp.@@@"); }), 3);
  EXPECT_EQ(DosCodeOf([] { BeginRewrite("missing.txt", "Temp.@@@"); }), 2);
  EXPECT_EQ(ReadFileBytes("f.txt"), "a\r\n");
}

TEST(RewriteInPlace, ALinkIsFollowedAndStays) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("real", 0755), 0);
  WriteFileBytes("real/a.dat", "x\r\n", 0600);
  ASSERT_EQ(symlink("real/a.dat", "a.fwd"), 0);
  Rewrite rewrite = BeginRewrite("a.fwd", "Temp.@@@");
  EXPECT_EQ(rewrite.temp_host(), dir.path + "/real/Temp.@@@");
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
         WriteFileBytes("other/Temp.@@@", "kept\r\n");
         ASSERT_EQ(symlink("other/Temp.@@@", "a.fwd"), 0);
       }},
      {"a link named like it", "Temp.@@@",
       [] {
         ASSERT_EQ(unlink("Temp.@@@"), 0);
         WriteFileBytes("f.txt", "kept\r\n");
         ASSERT_EQ(symlink("f.txt", "Temp.@@@"), 0);
       }},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("Temp.@@@", "kept\r\n");
    c.make();
    const std::vector<std::string> before = DirectoryNames();
    try {
      BeginRewrite(c.name, "Temp.@@@");
      ADD_FAILURE() << c.what << ": not refused";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrAccessDenied) << c.what;
      EXPECT_NE(error.reason.find("temporary file"), std::string::npos) << error.reason;
    }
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

// ---- Two runs ----

TEST(TwoRuns, ASecondRewriteInPlaceInOneDirectoryIsRefused) {
  ScopedTempDir dir;
  WriteFileBytes("a.txt", "a\r\n");
  WriteFileBytes("b.txt", "b\r\n");
  ASSERT_EQ(mkdir("other", 0755), 0);
  WriteFileBytes("other/c.txt", "c\r\n");
  Rewrite first = BeginRewrite("a.txt", "temp##_.@@@");
  WriteLine(first.out(), "A");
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
  CommitRewrite(first);
  EXPECT_EQ(ReadFileBytes("a.txt"), "A\r\n");
  EXPECT_EQ(ReadFileBytes("b.txt"), "b\r\n");
  EXPECT_EQ(ReadFileBytes("other/c.txt"), "C\r\n");
  // Once the first is done, the directory is free again.
  Rewrite next = BeginRewrite("b.txt", "temp##_.@@@");
  CopyUpper(next);
  CommitRewrite(next);
  EXPECT_EQ(ReadFileBytes("b.txt"), "B\r\n");
}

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
                            WriteLine(rewrite.out(), std::string("new ") + name);
                            last_target = rewrite.target_host();
                            CommitRewrite(rewrite);
                          }
                          SyncDirectoryOfHost(last_target, "c.fwd");
                        }),
            0);
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "fsync"), 4);
  EXPECT_EQ(ReadFileBytes("b.fwd"), "new b.fwd\r\n");
  EXPECT_FALSE(FileExists("Temp.@@@"));
  // A failed directory sync is reported.
  FaultPlan failing_sync = Failing("fsync", 1, EIO);
  EXPECT_EQ(RunWithPlan(failing_sync, [&] { SyncDirectoryOfHost(last_target, "c.fwd"); }),
            kErrDeviceWriteFault);
}

// ---- Many rewrites in place in one pass ----

// The pass over the files of one directory: the lock is taken once, the
// directory read once (whatever the number of files, and every leftover of
// the temporary name in any case cleared then), one sync per copy and one
// for the directory at the end; a second run is refused for the whole pass.
TEST(RewritePass, ReadsTheDirectoryOnceAndHoldsItsLockToTheEnd) {
  ScopedTempDir dir;
  const std::vector<std::string> names = {"a.fwd", "b.fwd", "c.fwd", "d.fwd", "e.fwd"};
  for (const std::string& name : names) WriteFileBytes(name, "old\r\n", 0640);
  WriteFileBytes("TEMP.@@@", "left by a stop\r\n");
  WriteFileBytes("temp.@@@", "left by another\r\n");
  WriteFileBytes("other.txt", "x\r\n");  // another run's file
  FaultPlan plan;
  EXPECT_EQ(RunWithPlan(plan,
                        [&] {
                          RewritePass pass = BeginRewritePass("Temp.@@@");
                          for (const std::string& name : names) {
                            Rewrite rewrite = BeginRewriteInPass(pass, "./" + name, name);
                            CopyUpper(rewrite);
                            CommitRewrite(rewrite);
                            ScopedSysCalls untraced(HostSysCalls());
                            EXPECT_EQ(DosCodeOf([] { BeginRewrite("other.txt", "Temp.@@@"); }),
                                      kErrAccessDenied);
                          }
                          EndRewritePass(pass);
                        }),
            0);
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "opendir"), 1);
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "flock"), 1);
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "fsync"), 6);
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFileBytes(name), "OLD\r\n") << name;
    EXPECT_EQ(ModeOf(name), 0640u) << name;
  }
  std::vector<std::string> all = names;
  all.push_back("other.txt");
  EXPECT_EQ(DirectoryNames(), all);
  Rewrite after = BeginRewrite("other.txt", "Temp.@@@");  // the pass has let go
  AbandonRewrite(after);
}

// Each failed call of a pass over two files: the run reports it, every
// file is old or new, whole, and nothing else stays but the temporary file
// with a whole new copy when its rename failed.
TEST(RewritePass, EachFailedCallLeavesEveryFileOldOrNew) {
  const std::vector<std::string> names = {"a.fwd",
                                          "b.fwd"};  // the first of a directory, a later one
  // Over one buffer each way, and small: the table runs many passes.
  static const std::string kPart = NumberedLines(4000, "original");
  static const std::string kPartUpper = UpperCase(kPart);
  auto work = [&] {
    RewritePass pass = BeginRewritePass("Temp.@@@");
    for (const std::string& name : names) {
      Rewrite rewrite = BeginRewriteInPass(pass, "./" + name, name);
      CopyUpper(rewrite);
      CommitRewrite(rewrite);
    }
    EndRewritePass(pass);
  };
  std::vector<std::string> trace;
  {
    ScopedTempDir dir;
    for (const std::string& name : names) WriteFileBytes(name, kPart, 0640);
    FaultPlan clean;
    ASSERT_EQ(RunWithPlan(clean, work), 0);
    trace = clean.trace;
  }
  ExpectEveryKindCalled(trace);
  ForEachFault(trace, [&](FaultPlan& plan) {
    for (const std::string& name : names) WriteFileBytes(name, kPart, 0640);
    const int code = RunWithPlan(plan, work);
    ASSERT_TRUE(plan.injected);
    EXPECT_GT(code, 0);
    for (const std::string& name : names) {
      const std::string now = ReadFileBytes(name);
      EXPECT_TRUE(now == kPart || now == kPartUpper) << name;
      EXPECT_EQ(ModeOf(name), 0640u) << name;
    }
    std::vector<std::string> left = DirectoryNames();
    if (left.size() == names.size() + 1) {
      EXPECT_EQ(left[0], "Temp.@@@");
      EXPECT_EQ(plan.fail_kind, "rename");
      EXPECT_TRUE(ReadFileBytes("Temp.@@@") == kPartUpper);
    } else {
      EXPECT_EQ(left, names);
    }
  });
}

}  // namespace
}  // namespace sysopkit
