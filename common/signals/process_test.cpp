#include "common/signals/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/signals/ctrl_break.h"
#include "common/signals/held_signals.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using Words = std::vector<std::string>;

// Everything that can be read from fd until its end; closes it.
std::string ReadToEnd(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

// Starts the program and waits for it; the start's errno, or its result.
struct Ran {
  int start_error = 0;
  int result = -1;
};
Ran StartAndWait(const ProgramStart& start) {
  Ran ran;
  pid_t pid = -1;
  ran.start_error = StartProgram(start, pid);
  if (ran.start_error == 0) ran.result = WaitForProgram(pid).result;
  return ran;
}

// A working directory that holds a script, prog.sh, that writes its
// arguments one a line to args.out, and a file that is no program but that
// /bin/sh would run, plain.sh.
struct ProcessTest : ::testing::Test {
  ProcessTest() {
    WriteFileBytes("prog.sh",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.out\n", 0755);
    WriteFileBytes("plain.sh", "echo ran > plain.out\n", 0755);
    mkdir("sub", 0755);
  }
  ScopedTempDir dir;
};

// An empty entry of PATH is no directory: the prog.sh of the working
// directory never starts in place of the one on PATH.
TEST_F(ProcessTest, HowTheProgramIsFound) {
  struct Case {
    Words argv;
    ProgramLookup lookup;
    int start_error;
    const char* path = "/usr/bin:/bin";
  };
  const Case cases[] = {
      {{"prog.sh", "a"}, ProgramLookup::kAsGiven, 0},
      {{"./prog.sh", "a"}, ProgramLookup::kOnPath, 0},     // a "/": never looked for
      {{"prog.sh", "a"}, ProgramLookup::kOnPath, ENOENT},  // not on PATH
      {{"true"}, ProgramLookup::kOnPath, 0},
      {{"true"}, ProgramLookup::kAsGiven, ENOENT},
      {{"missing/prog.sh"}, ProgramLookup::kAsGiven, ENOENT},
      {{"sub"}, ProgramLookup::kAsGiven, EACCES},
      // no shell: a file without "#!" does not start
      {{"./plain.sh"}, ProgramLookup::kOnPath, ENOEXEC},
      {{"plain.sh"}, ProgramLookup::kAsGiven, ENOEXEC},
      {{}, ProgramLookup::kOnPath, EINVAL},
      {{"prog.sh", "b"}, ProgramLookup::kOnPath, ENOENT, ":/usr/bin:/bin"},
      {{"prog.sh", "b"}, ProgramLookup::kOnPath, ENOENT, "/usr/bin:/bin:"},
      {{"prog.sh", "b"}, ProgramLookup::kOnPath, ENOENT, "/usr/bin::/bin"},
      {{"prog.sh", "b"}, ProgramLookup::kOnPath, ENOENT, ""},
      {{"true"}, ProgramLookup::kOnPath, 0, "::/nonexistent::/usr/bin:/bin:"},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    const std::string what = std::string(c.path) + " " + (c.argv.empty() ? "(none)" : c.argv[0]);
    const Ran ran = StartAndWait({.argv = c.argv, .lookup = c.lookup});
    EXPECT_EQ(ran.start_error, c.start_error) << what;
    EXPECT_EQ(ran.result, c.start_error == 0 ? 0 : -1) << what;
  }
  EXPECT_EQ(ReadFileBytes("args.out"), "a\n");
  EXPECT_FALSE(FileExists("plain.out"));
}

// FindProgram finds what a start would, and starts nothing: PATH's
// directories in turn, a file that may not be run remembered when no other
// is found.
TEST_F(ProcessTest, FindProgramLooksAsAStartWould) {
  WriteFileBytes("sub/tool", "#!/bin/sh\necho ran > tool.out\n", 0644);  // may not be run
  mkdir("bin", 0755);
  WriteFileBytes("bin/tool", "#!/bin/sh\necho ran > tool.out\n", 0755);
  struct Case {
    const char* path;
    Words argv;
    ProgramLookup lookup;
    int found;
  };
  const Case cases[] = {
      {"/usr/bin:/bin", {"true"}, ProgramLookup::kOnPath, 0},
      {"/usr/bin:/bin", {"true"}, ProgramLookup::kAsGiven, ENOENT},
      {"/usr/bin:/bin", {"prog.sh"}, ProgramLookup::kOnPath, ENOENT},
      {"/usr/bin:/bin", {"./prog.sh"}, ProgramLookup::kOnPath, 0},
      {"/usr/bin:/bin", {"prog.sh"}, ProgramLookup::kAsGiven, 0},
      {"/usr/bin:/bin", {"sub"}, ProgramLookup::kAsGiven, EACCES},
      {"/usr/bin:/bin", {"missing/prog.sh"}, ProgramLookup::kAsGiven, ENOENT},
      {"sub", {"tool"}, ProgramLookup::kOnPath, EACCES},
      {"sub:bin", {"tool"}, ProgramLookup::kOnPath, 0},
      // an empty entry is no directory, never the working directory
      {"/nonexistent:", {"prog.sh"}, ProgramLookup::kOnPath, ENOENT},
      {":/nonexistent", {"prog.sh"}, ProgramLookup::kOnPath, ENOENT},
      {"/nonexistent::/usr/bin", {"prog.sh"}, ProgramLookup::kOnPath, ENOENT},
      {"", {"prog.sh"}, ProgramLookup::kOnPath, ENOENT},
      {"::bin:", {"tool"}, ProgramLookup::kOnPath, 0},
      {".", {"prog.sh"}, ProgramLookup::kOnPath, 0},  // "." names it when it is meant
      {"/usr/bin:/bin", {""}, ProgramLookup::kOnPath, ENOENT},
      {"/usr/bin:/bin", {}, ProgramLookup::kOnPath, EINVAL},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    const std::string what = std::string(c.path) + " " + (c.argv.empty() ? "(none)" : c.argv[0]);
    EXPECT_EQ(FindProgram({.argv = c.argv, .lookup = c.lookup}), c.found) << what;
  }
  EXPECT_FALSE(FileExists("tool.out"));
  EXPECT_FALSE(FileExists("args.out"));
}

// What a program writes to a capture file is read back from its start, no
// more than the bound, and never reaches our own streams.
TEST_F(ProcessTest, ACaptureFileKeepsWhatTheProgramSaid) {
  const int fd = CaptureFile();
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  const Ran ran = StartAndWait(
      {.argv = {"sh", "-c", "echo 'first line' >&2; echo second >&2; exit 4"}, .err = fd});
  EXPECT_EQ(ran.result, 4);
  EXPECT_EQ(ReadCaptured(fd, 1000), "first line\nsecond\n");
  EXPECT_EQ(ReadCaptured(fd, 5), "first");
  close(fd);
}

TEST_F(ProcessTest, TheWordsReachItAsTheyAre) {
  const Words words = {"prog.sh", "two  blanks", "$HOME", "a;b", "`x`", "'q'", "*", ""};
  EXPECT_EQ(StartAndWait({.argv = words, .lookup = ProgramLookup::kAsGiven}).result, 0);
  EXPECT_EQ(ReadFileBytes("args.out"), "two  blanks\n$HOME\na;b\n`x`\n'q'\n*\n\n");
}

// The result as a shell gives it, and the signal beside it: an exit code of
// 137 is no SIGKILL.
TEST_F(ProcessTest, ItsEndBecomesAResult) {
  struct Case {
    const char* script;
    int result;
    int signal;
    const char* described;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, "exit code 0"},
      {"exit 7", 7, 0, "exit code 7"},
      {"exit 255", 255, 0, "exit code 255"},
      {"exit 137", 137, 0, "exit code 137"},
      {"kill -TERM $$", 128 + SIGTERM, SIGTERM, "ended by signal 15 (TERM)"},
      {"kill -KILL $$", 128 + SIGKILL, SIGKILL, "ended by signal 9 (KILL)"},
      {"kill -HUP $$", 128 + SIGHUP, SIGHUP, "ended by signal 1 (HUP)"},
  };
  for (const Case& c : cases) {
    pid_t pid = -1;
    ASSERT_EQ(StartProgram({.argv = {"/bin/sh", "-c", c.script}}, pid), 0) << c.script;
    const ProgramEnd end = WaitForProgram(pid);
    EXPECT_EQ(end.result, c.result) << c.script;
    EXPECT_EQ(end.signal, c.signal) << c.script;
    EXPECT_EQ(DescribeEnd(end), c.described) << c.script;
  }
  // A signal without a name is given by its number alone.
  EXPECT_EQ(DescribeEnd({.result = 128 + SIGRTMIN + 3, .signal = SIGRTMIN + 3}),
            "ended by signal " + std::to_string(SIGRTMIN + 3));
  errno = 0;
  EXPECT_EQ(WaitForProgram(getpid()).result, -1);
  EXPECT_EQ(errno, ECHILD);
}

// A bounded wait: a program that ends in time is waited for; one that does
// not gets SIGTERM, a stopped one SIGCONT with it so that it can act on it,
// and one that ignores SIGTERM gets SIGKILL after the grace.
TEST_F(ProcessTest, AWaitWithinEndsAProgramPastItsTime) {
  struct Case {
    const char* script;
    bool timed_out;
    int result;
    const char* said;
  };
  const Case cases[] = {
      {"exit 3", false, 3, ""},
      {"sleep 30", true, 128 + SIGTERM, ""},
      {"trap 'echo term > said.out; exit 4' TERM; kill -STOP $$; sleep 30", true, 4, "term\n"},
      {"trap '' TERM; sleep 30", true, 128 + SIGKILL, ""},
  };
  for (const Case& c : cases) {
    unlink("said.out");
    pid_t pid = -1;
    ASSERT_EQ(StartProgram({.argv = {"/bin/sh", "-c", c.script}, .own_group = true}, pid), 0);
    const ProgramEnd end = WaitForProgramWithin(pid, c.timed_out ? 300 : -1, 200);
    EXPECT_EQ(end.timed_out, c.timed_out) << c.script;
    EXPECT_EQ(end.result, c.result) << c.script;
    EXPECT_EQ(end.passed_on, 0) << c.script;
    EXPECT_EQ(ReadFileBytes("said.out"), c.said) << c.script;
  }
}

// A Ctrl-Break that came between the start and the wait is passed on too,
// and left recorded for the caller.
TEST_F(ProcessTest, ACtrlBreakBeforeABoundedWaitIsPassedOn) {
  ResetBreak();
  pid_t pid = -1;
  const char* script = "trap 'echo int > said.out; exit 6' INT; echo > ready.out; sleep 30 & wait";
  ASSERT_EQ(StartProgram({.argv = {"/bin/sh", "-c", script}, .own_group = true}, pid), 0);
  // The trap must be set before the break can reach it.
  for (int i = 0; i < 1000 && !FileExists("ready.out"); ++i) usleep(10000);
  ASSERT_TRUE(FileExists("ready.out"));
  MarkBreak();
  const ProgramEnd end = WaitForProgramWithin(pid, 10000, 200);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.passed_on, SIGINT);
  EXPECT_EQ(end.result, 6);
  EXPECT_EQ(ReadFileBytes("said.out"), "int\n");
  EXPECT_TRUE(BreakPending());
  ResetBreak();
}

TEST_F(ProcessTest, StreamsGoWhereTheStartSays) {
  const char* script = "read line; echo \"out $line\"; echo \"err $line\" >&2";
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(write(in[1], "given\n", 6), 6);
  close(in[1]);
  const Ran split =
      StartAndWait({.argv = {"/bin/sh", "-c", script}, .in = in[0], .out = out[1], .err = err[1]});
  close(in[0]);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(split.result, 0);
  EXPECT_EQ(ReadToEnd(out[0]), "out given\n");
  EXPECT_EQ(ReadToEnd(err[0]), "err given\n");

  // Output and error to one descriptor; the input, and then the output, the
  // null device.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const Ran both = StartAndWait(
      {.argv = {"/bin/sh", "-c", script}, .in = kNullDevice, .out = out[1], .err = out[1]});
  const Ran dropped = StartAndWait(
      {.argv = {"/bin/sh", "-c", script}, .in = kNullDevice, .out = kNullDevice, .err = out[1]});
  close(out[1]);
  EXPECT_EQ(both.result, 0);
  EXPECT_EQ(dropped.result, 0);
  EXPECT_EQ(ReadToEnd(out[0]), "out \nerr \nerr \n");
}

// What the kernel says of the program's signals (/proc/PID/status), as
// cat, started straight from here, reads its own.
std::string SignalLine(const std::string& status, const std::string& name) {
  const std::size_t at = status.find("\n" + name + ":\t");
  return at == std::string::npos ? "" : status.substr(at + 1, status.find('\n', at + 1) - at - 1);
}

TEST_F(ProcessTest, ItStartsWithNothingHeldAndSigpipeAtItsDefault) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  sigaction(SIGPIPE, &ignore, &saved);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  Ran ran;
  {
    HeldSignals held;
    ran = StartAndWait({.argv = {"cat", "/proc/self/status"}, .out = out[1]});
  }
  sigaction(SIGPIPE, &saved, nullptr);
  close(out[1]);
  const std::string status = ReadToEnd(out[0]);
  EXPECT_EQ(ran.result, 0);
  EXPECT_EQ(SignalLine(status, "SigBlk"), "SigBlk:\t0000000000000000");
  const std::string ignored = SignalLine(status, "SigIgn");
  ASSERT_FALSE(ignored.empty()) << status;
  const unsigned long long mask = std::stoull(ignored.substr(ignored.find('\t') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0U) << ignored;
}

// The program here sends us the signal, as the terminal sends Ctrl-Break to
// both, then goes on a while: the wait lasts until it has ended, and the
// break is left recorded for the caller.
TEST_F(ProcessTest, AWaitLastsThroughSignalsAndLeavesCtrlBreakRecorded) {
  struct sigaction saved_int {};
  struct sigaction saved_usr {};
  sigaction(SIGINT, nullptr, &saved_int);
  InstallBreakHandler();
  struct sigaction other {};
  other.sa_handler = [](int) {};
  sigemptyset(&other.sa_mask);
  sigaction(SIGUSR1, &other, &saved_usr);
  ResetBreak();
  for (const char* sig : {"USR1", "INT"}) {
    const std::string script =
        std::string("kill -") + sig + " $PPID; sleep 0.2; echo done > done.out; exit 3";
    unlink("done.out");
    EXPECT_EQ(StartAndWait({.argv = {"/bin/sh", "-c", script}}).result, 3) << sig;
    EXPECT_EQ(ReadFileBytes("done.out"), "done\n") << sig;
  }
  EXPECT_TRUE(BreakPending());
  ResetBreak();
  sigaction(SIGUSR1, &saved_usr, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);
}

}  // namespace
}  // namespace sysopkit
