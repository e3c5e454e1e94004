/*
 * Checks how a command tail becomes argument words and how a program started by DOS path reports
 * its end, by running small shell scripts in a temporary directory that serves as the DOS root.
 * The fixture lays out the files, a test runs a script through RunProgram, and what reached the
 * script is read back from files or a pipe it wrote. Relative names work on both sides only
 * because the test and its scripts share that directory as the current one.
 */
#include "common/files/run_program.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using Words = std::vector<std::string>;

// A DOS root holding the old-mail directory and an archiver stand-in that
// writes each argument it gets, one a line, to args.out.
struct RunProgramTest : ::testing::Test {
  RunProgramTest() : root("SYSOPKIT_ROOT", dir.path.c_str()) {
    mkdir("bbs", 0755);
    mkdir("bbs/oldmail", 0755);
    // Written out of name order, so a sorted expansion cannot come from creation order; upper case
    // C sorts before a and b by byte value. The text file and the dot file must stay out of a
    // *.MAI match.
    WriteFileBytes("bbs/oldmail/b.mai", "b");
    WriteFileBytes("bbs/oldmail/a.mai", "a");
    WriteFileBytes("bbs/oldmail/C.MAI", "c");
    WriteFileBytes("bbs/oldmail/notes.txt", "n");
    WriteFileBytes("bbs/oldmail/.hidden.mai", "h");
    WriteFileBytes("bbs/pkarc.com",
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.out\n"
                   "printf '%s\\n' \"$SYSOPKIT_TEST_VALUE\" > env.out\n"
                   "exit 7\n",
                   0755);
  }
  // Each argument ends in a newline, so an empty argument still gives a word and a script run
  // without arguments gives none.
  Words ArgsOut() {
    Words words;
    std::string text = ReadFileBytes("args.out");
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      words.push_back(text.substr(start, nl - start));
    }
    return words;
  }
  // Declared before root, whose initializer reads dir.path; on the way out the environment is
  // restored before the directory goes.
  ScopedTempDir dir;
  ScopedEnv root;
};

TEST_F(RunProgramTest, TailBecomesArguments) {
  const std::string mail = dir.path + "/bbs/oldmail";
  struct Case {
    std::string_view tail;
    Words words;
  };
  const Case cases[] = {
      {"U \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI",
       {"U", mail, mail + "/C.MAI", mail + "/a.mai", mail + "/b.mai"}},
      {"M C:\\BBS\\OLDMAIL\\?.mai", {"M", mail + "/C.MAI", mail + "/a.mai", mail + "/b.mai"}},
      {"bbs/oldmail/*.TXT", {"bbs/oldmail/notes.txt"}},
      {"  several   blanks  ", {"several", "blanks"}},
      {"", {}},
      {"/switch -x plain", {"/switch", "-x", "plain"}},
      {"A:BBS", {"bbs"}},
      // a wildcard that matches nothing is passed on as written
      {"\\BBS\\OLDMAIL\\*.ZZZ", {"\\BBS\\OLDMAIL\\*.ZZZ"}},
      {"\\NOWHERE\\*.*", {"\\NOWHERE\\*.*"}},
      {"*.MAI", {"*.MAI"}},
      // no shell: these bytes mean nothing here
      {"a;b $HOME `x` 'q'", {"a;b", "$HOME", "`x`", "'q'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TailToArguments(c.tail), c.words) << c.tail;
}

TEST_F(RunProgramTest, RunsTheProgramWithItsArgumentsAndGivesItsExitCode) {
  ScopedEnv value("SYSOPKIT_TEST_VALUE", "passed on");
  const std::string mail = dir.path + "/bbs/oldmail";
  EXPECT_EQ(RunProgram("\\BBS\\PKARC.COM", "U \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI $HOME;x"), 7);
  EXPECT_EQ(ArgsOut(),
            (Words{"U", mail, mail + "/C.MAI", mail + "/a.mai", mail + "/b.mai", "$HOME;x"}));
  EXPECT_EQ(ReadFileBytes("env.out"), "passed on\n");
}

TEST_F(RunProgramTest, OutputAndErrorGoWhereTheCallerSays) {
  WriteFileBytes("talk.sh", "#!/bin/sh\necho out\necho err >&2\n", 0755);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(RunProgram("talk.sh", "", fds[1]), 0);
  // The caller still owns this end. While it stays open, the read loop below would never see the
  // end of the pipe.
  close(fds[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, "out\nerr\n");
}

TEST_F(RunProgramTest, ExitCodesAndSignals) {
  WriteFileBytes("ok.sh", "#!/bin/sh\nexit 0\n", 0755);
  WriteFileBytes("high.sh", "#!/bin/sh\nexit 255\n", 0755);
  WriteFileBytes("killed.sh", "#!/bin/sh\nkill -TERM $$\n", 0755);
  EXPECT_EQ(RunProgram("ok.sh", ""), 0);
  EXPECT_EQ(RunProgram("HIGH.SH", ""), 255);
  // The shell signals itself, so there is no exit code to pass on: SIGTERM is 15, which gives 143.
  EXPECT_EQ(RunProgram("killed.sh", ""), 128 + 15);
  EXPECT_EQ(RunProgram("/bin/sh", "ok.sh"), 0);
}

// Ctrl-Break while the program runs (the script sends SIGINT to us, as the
// terminal sends it to both) ends our run when the program has ended, as a
// Ctrl-Break does anywhere else, whatever the program's exit code.
TEST_F(RunProgramTest, ACtrlBreakWhileTheProgramRunsIsRaisedWhenItHasEnded) {
  WriteFileBytes("break.sh", "#!/bin/sh\nkill -INT $PPID\nsleep 0.2\necho done > done.out\n", 0755);
  WriteFileBytes("ok.sh", "#!/bin/sh\necho ran > ok.out\n", 0755);
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  // Without the handler the script's SIGINT would kill the test process itself.
  InstallBreakHandler();
  EXPECT_THROW(RunProgram("break.sh", ""), CtrlBreak);
  EXPECT_EQ(ReadFileBytes("done.out"), "done\n");  // it ran to its end first
  EXPECT_FALSE(BreakPending());
  // A Ctrl-Break already pending starts nothing.
  MarkBreak();
  EXPECT_THROW(RunProgram("ok.sh", ""), CtrlBreak);
  EXPECT_FALSE(FileExists("ok.out"));
  // Clears the mark so that the last run can start; it uses the same script, which shows that only
  // the pending break held it back.
  ResetBreak();
  sigaction(SIGINT, &previous, nullptr);
  EXPECT_EQ(RunProgram("ok.sh", ""), 0);
}

TEST_F(RunProgramTest, ProgramsThatCannotRun) {
  WriteFileBytes("plain.txt", "not a program", 0644);
  WriteFileBytes("garbage.com", "\x01\x02\x03 not a program", 0755);
  struct Case {
    const char* path;
    int code;
  };
  // The first three fail at the stat or directory check before any start; the last two get as far
  // as the start, one lacking execute permission, the other having no format the system can run.
  const Case cases[] = {
      {"\\BBS\\MISSING.COM", 2}, {"\\NOWHERE\\PKARC.COM", 3}, {"\\BBS", 5},
      {"plain.txt", 5},          {"garbage.com", 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosCodeOf([&] { RunProgram(c.path, ""); }), c.code) << c.path;
}

}  // namespace
}  // namespace sysopkit
