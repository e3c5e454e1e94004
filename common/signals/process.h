// Starting another program and waiting for it: the one way the suite runs a
// program (the archiver oldmail starts, see run_program.h; the printer's
// "|command", printer.h; dosarc's arc; the relay's command).
//
// The program: argv[0] is run as the path it is (relative to the working
// directory) when it holds a "/" or the start says kAsGiven; a name without
// "/" is otherwise looked for in the directories of PATH, as execvp looks,
// except that an empty entry (PATH=:/usr/bin, /usr/bin:, a::b) is no
// directory: it never stands for the working directory, so that a program
// of that name left there is not run in place of the one meant ("." still
// names it when it is meant).
// A file that is no program (no "#!", no binary) does not start (ENOEXEC):
// it is never handed to /bin/sh. The words reach it as they are, never
// through a shell, with our environment.
//
// Its standard input, output and error are ours unless the start names a
// descriptor of ours, or the null device, for one of them. Our other
// descriptors stay ours: the services open all of theirs close-on-exec.
//
// Signals: the program starts with no signal blocked and SIGPIPE at its
// default action, whatever ours are then (a HeldSignals of ours, or the
// SIGPIPE ignored for our writes to it, must not reach it); our handlers are
// the defaults for it, as exec makes them. A signal that comes while we wait
// for it does not cut the wait short, Ctrl-Break included: the terminal sends
// SIGINT to the program too, so we wait until it has ended, and the break
// stays recorded (ctrl_break.h) for the caller to raise then. Neither
// StartProgram nor WaitForProgram looks at Ctrl-Break itself.
//
// Its end becomes a result as a shell gives it: the exit code 0 to 255, or
// 128 plus the signal that ended it; beside it the signal itself, so that a
// report can tell an exit code of 137 from a SIGKILL.
//
// A program that must end in time (the relay's command) is started in a
// process group of its own and waited for by WaitForProgramWithin: past the
// time it is ended, its group with it, and a signal that would end us
// (SIGTERM, SIGHUP, SIGQUIT, Ctrl-Break's SIGINT) is passed on to its group
// and it is waited for, briefly, before the signal acts on us, so that
// nothing of it goes on once we have ended.
//
// Our stdio buffers are not flushed here: a caller whose program writes where
// ours does flushes first. posix_spawn and waitpid are not calls of the Sys()
// table (sys_calls.h); a test meets their failures with a program that does
// not exist, cannot run, or ends as the test says.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sysopkit {

// How argv[0] is found.
enum class ProgramLookup {
  kOnPath,   // a name without "/" is looked for in PATH
  kAsGiven,  // argv[0] is the program's path, never looked for
};

// Where one of the program's standard streams goes: a descriptor of ours
// (0 or more), or one of these.
constexpr int kOurStream = -1;   // the same as ours
constexpr int kNullDevice = -2;  // /dev/null

struct ProgramStart {
  std::vector<std::string> argv;  // argv[0] names the program
  ProgramLookup lookup = ProgramLookup::kOnPath;
  int in = kOurStream;
  int out = kOurStream;
  int err = kOurStream;
  // In a process group of its own, whose id is its pid: the terminal's
  // Ctrl-C no longer reaches it, and it and the programs it starts can be
  // ended together (WaitForProgramWithin).
  bool own_group = false;
};

// How a program that was waited for ended.
struct ProgramEnd {
  int result = -1;  // the exit code 0 to 255, or 128 plus the signal; -1 not waited for
  int signal = 0;   // the signal that ended it, or 0 when it exited
  // WaitForProgramWithin only:
  bool timed_out = false;  // it did not end in the time given and was ended
  int passed_on = 0;       // the signal of ours passed on to it, or 0
};

// Starts the program and sets pid. Gives 0, or the errno of why it did not
// start (then nothing runs and there is nothing to wait for): ENOENT when
// there is no such file (or none on PATH) or its directory is missing,
// EACCES, ENOEXEC and the like when it cannot be run, EINVAL for no argv.
int StartProgram(const ProgramStart& start, pid_t& pid);

// Waits until the started program has ended and gives how. Its result is
// -1, errno set, when it cannot be waited for (ECHILD: pid is no child of
// ours, or it has been waited for already).
ProgramEnd WaitForProgram(pid_t pid);

// Waits for a program started with own_group at most timeout_ms (-1: no
// limit). Past that, timed_out is set and its group gets SIGTERM (and
// SIGCONT, should it be stopped). SIGTERM, SIGHUP or SIGQUIT coming to us
// meanwhile (unless ignored, as under nohup) and Ctrl-Break's SIGINT are
// passed on to its group instead of acting at once (passed_on). Once its
// group was sent a signal, the program has grace_ms to end before its group
// gets SIGKILL; when it has ended, what is left of its group gets SIGKILL too.
// A program that ends by itself in time is left its group: what it left
// running in the background goes on. Before it returns, a SIGINT passed on
// is recorded as Ctrl-Break (ctrl_break.h) for the caller to raise, and an
// ending signal passed on acts on us as it would have: by default we end
// there; when a handler of ours returns, so does this function.
ProgramEnd WaitForProgramWithin(pid_t pid, int timeout_ms, int grace_ms);

// How the program ended, for a report: "exit code 3", or "ended by signal 9
// (KILL)" (the signal's number and its name without "SIG").
std::string DescribeEnd(const ProgramEnd& end);

// Looks for argv[0] as StartProgram would, without starting anything: gives
// 0 when a regular file that may be run is found, or the errno StartProgram
// would give (ENOENT none found, EACCES not to be run, EINVAL no argv). For
// a caller that wants to know early (a setting checked when it is chosen)
// and starts the program later.
int FindProgram(const ProgramStart& start);

// Reads what a program wrote to a descriptor of ours that was its standard
// error or output (a memory file from CaptureFile, say), from its start, at
// most max bytes of it; the rest is left unread.
std::string ReadCaptured(int fd, std::size_t max);

// A memory file, close-on-exec, to be given to a program as its standard
// error so that what it says there is kept for us to read after it has ended
// (ReadCaptured) and never reaches the terminal. -1, errno set, on failure.
int CaptureFile();

}  // namespace sysopkit
