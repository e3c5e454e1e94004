// dosarc run as built, with arc stand-ins that show what it is given and
// with the real Debian arc.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kDosarc = ProgramPath("dosarc");

// A DOS root with two mail files and a stand-in for arc that records its
// arguments and the first line of its input, then ends with status.
struct DosarcRun : testing::Test {
  DosarcRun() {
    mkdir("bbs", 0755);
    mkdir("bbs/oldmail", 0755);
    WriteFileBytes("bbs/oldmail/A.MAI", "first\r\n");
    WriteFileBytes("bbs/oldmail/b.mai", "second\r\n");
  }
  void PutStandIn(int status) const {
    WriteFileBytes(dir.path + "/fake-arc",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$@\" >> \"" +
                       dir.path +
                       "/calls\"\n"
                       "read answer; echo \"$answer\" > \"" +
                       dir.path +
                       "/answer\"\n"
                       "exit " +
                       std::to_string(status) + "\n",
                   0755);
  }
  ProcessResult Run(std::vector<std::string> args, const std::string& arc = "") const {
    return RunProcess(kDosarc,
                      {.args = std::move(args),
                       .cwd = dir.path,
                       .env = {{"SYSOPKIT_ROOT", dir.path},
                               {"SYSOPKIT_ARC", arc.empty() ? dir.path + "/fake-arc" : arc}}});
  }
  ScopedTempDir dir;
};

TEST_F(DosarcRun, UpdateGetsTheArchiveAndTheMatchedFilesAndAnswersNo) {
  PutStandIn(0);
  ProcessResult result = Run({"U", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  const std::string mail = dir.path + "/bbs/oldmail";
  // arc works on a copy beside the archive, which then takes its place.
  const std::string calls = ReadFileBytes("calls");
  EXPECT_EQ(calls, "uw\n" + dir.path + "/bbs/DOSARC.@@@\n" + mail + "/A.MAI\n" + mail + "/b.mai\n");
  EXPECT_TRUE(FileExists(mail + ".arc"));
  EXPECT_EQ(ReadFileBytes("answer"), "n\n");
  EXPECT_TRUE(FileExists("bbs/oldmail/A.MAI"));
}

TEST_F(DosarcRun, NothingIsRunForNoFileOrAWrongCommand) {
  PutStandIn(0);
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"M", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.ZZZ"}, 0},
      {{"U", "\\BBS\\OLDMAIL", "\\NOWHERE\\*.MAI"}, 0},
      {{"X", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"}, 1},
      {{"M", "\\BBS\\OLDMAIL"}, 1},
      {{}, 1},
  };
  for (const Case& c : cases) {
    ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, c.code) << Describe(result);
  }
  EXPECT_FALSE(FileExists("calls"));
  EXPECT_TRUE(FileExists("bbs/oldmail/A.MAI"));
  EXPECT_TRUE(FileExists("bbs/oldmail/b.mai"));
}

// An arc that fails leaves everything as it was, and says how it ended: a
// status, or the signal that ended it.
TEST_F(DosarcRun, AFailingArcIsSaidAsItEnded) {
  struct Case {
    const char* body;
    std::string said;
  } const cases[] = {
      {"exit 3", "failed (status 3)"},
      {"exit 137", "failed (status 137)"},
      {"kill -KILL $$", "ended by signal 9 (KILL)"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.path + "/fake-arc", std::string("#!/bin/sh\n") + c.body + "\n", 0755);
    ProcessResult result = Run({"M", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"});
    EXPECT_EQ(result.exit_code, 1) << Describe(result);
    EXPECT_EQ(result.err, "dosarc: " + dir.path + "/fake-arc " + c.said +
                              "; the archive and every file stay as they were\n");
    EXPECT_EQ(ReadFileBytes("bbs/oldmail/A.MAI"), "first\r\n");
  }
}

TEST_F(DosarcRun, MoveDeletesNothingTheArchiveDoesNotHold) {
  for (int status : {0, 1}) {
    // A stand-in that stores nothing, whatever it reports.
    PutStandIn(status);
    ProcessResult result = Run({"M", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"});
    EXPECT_EQ(result.exit_code, 1) << Describe(result);
    EXPECT_EQ(ReadFileBytes("bbs/oldmail/A.MAI"), "first\r\n");
    EXPECT_EQ(ReadFileBytes("bbs/oldmail/b.mai"), "second\r\n");
  }
}

// arc stores the files, then gives one back a byte short (as Debian's arc
// does for some squeezed files): that file stays, said so as it is.
TEST_F(DosarcRun, AMoveKeepsAFileWhoseStoredCopyDiffers) {
  WriteFileBytes(dir.path + "/fake-arc",
                 "#!/bin/sh\n"
                 "case $1 in\n"
                 "  pw) f=\"" +
                     dir.path +
                     "/bbs/oldmail/$3\"\n"
                     "      if [ \"$3\" = b.mai ]; then head -c -1 \"$f\"; else cat \"$f\"; fi\n"
                     "      printf '\\f' ;;\n"
                     "  *) printf 'archive' > \"$2\" ;;\n"
                     "esac\n",
                 0755);
  ProcessResult result = Run({"M", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_FALSE(FileExists("bbs/oldmail/A.MAI"));
  EXPECT_EQ(ReadFileBytes("bbs/oldmail/b.mai"), "second\r\n");
  EXPECT_NE(result.err.find("b.mai stays: the copy in the archive differs from the file"),
            std::string::npos)
      << Describe(result);
  EXPECT_EQ(result.err.find("holds no copy"), std::string::npos) << Describe(result);
}

TEST_F(DosarcRun, AFailedArcLeavesTheArchiveAsItWas) {
  WriteFileBytes("bbs/OLDMAIL.ARC", "the archive as it was", 0640);
  WriteFileBytes(dir.path + "/fake-arc", "#!/bin/sh\nprintf 'half written' > \"$2\"\nexit 1\n",
                 0755);
  for (const char* command : {"U", "M"}) {
    ProcessResult result = Run({command, "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"});
    EXPECT_EQ(result.exit_code, 1) << Describe(result);
    EXPECT_EQ(ReadFileBytes("bbs/OLDMAIL.ARC"), "the archive as it was");
    EXPECT_TRUE(FileExists("bbs/oldmail/A.MAI"));
    EXPECT_TRUE(FileExists("bbs/oldmail/b.mai"));
  }
  // No copy outlives the runs.
  DIR* d = opendir("bbs");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(d)) names.push_back(entry->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "OLDMAIL.ARC", "oldmail"}));
}

TEST_F(DosarcRun, AMissingArcIsRuntimeError2) {
  ProcessResult result =
      Run({"M", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"}, dir.path + "/no-arc");
  EXPECT_EQ(result.exit_code, 2) << Describe(result);
  EXPECT_EQ(result.out, "Runtime error 002 at 0000:0000.\n");
  EXPECT_TRUE(FileExists("bbs/oldmail/A.MAI"));
}

// Ctrl-Break reaches arc and dosarc both (the stand-in sends it to dosarc as
// the terminal would): dosarc waits until arc has ended, then ends as every
// Ctrl-Break does, the archive and every file as they were.
TEST_F(DosarcRun, ACtrlBreakWhileArcRunsEndsTheRunOnceArcHasEnded) {
  WriteFileBytes("bbs/OLDMAIL.ARC", "the archive as it was", 0640);
  WriteFileBytes(dir.path + "/fake-arc",
                 "#!/bin/sh\nprintf 'half written' > \"$2\"\nkill -INT $PPID\nsleep 0.2\n"
                 "echo ended > \"" +
                     dir.path + "/ended\"\n",
                 0755);
  for (const char* command : {"U", "M"}) {
    ProcessResult result = Run({command, "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"});
    EXPECT_EQ(result.exit_code, 255) << Describe(result);
    EXPECT_EQ(result.out, "^C\n") << Describe(result);
    EXPECT_EQ(ReadFileBytes("ended"), "ended\n") << command;
    EXPECT_EQ(ReadFileBytes("bbs/OLDMAIL.ARC"), "the archive as it was") << command;
    EXPECT_TRUE(FileExists("bbs/oldmail/A.MAI")) << command;
    EXPECT_TRUE(FileExists("bbs/oldmail/b.mai")) << command;
    unlink("ended");
  }
}

TEST_F(DosarcRun, WithTheRealArcAMoveKeepsWhatCannotBeStored) {
  WriteFileBytes("bbs/oldmail/LONGER-THAN-12.MAI", "long\r\n");
  ProcessResult result = Run({"m", "\\BBS\\OLDMAIL", "\\BBS\\OLDMAIL\\*.MAI"}, "arc");
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_FALSE(FileExists("bbs/oldmail/A.MAI"));
  EXPECT_FALSE(FileExists("bbs/oldmail/b.mai"));
  EXPECT_EQ(ReadFileBytes("bbs/oldmail/LONGER-THAN-12.MAI"), "long\r\n");
  // Passed over before arc could meet it, as a name an ARC archive cannot hold.
  EXPECT_NE(result.err.find("LONGER-THAN-12.MAI is passed over: a name longer than 12 characters"),
            std::string::npos)
      << Describe(result);
  EXPECT_EQ(result.out.find("Skipping file"), std::string::npos) << Describe(result);
  ProcessResult printed =
      RunProcess("/usr/bin/arc", {.args = {"p", dir.path + "/bbs/oldmail.arc", "b.mai"}});
  EXPECT_EQ(printed.out, "second\r\n\f");
}

}  // namespace
}  // namespace sysopkit
