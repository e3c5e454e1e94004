// Ctrl-Break: the one place that knows of SIGINT.
//
// Ctrl-C (SIGINT) is Ctrl-Break in every program, screen-driving or of the
// standard input and output. The handler only records it; the program finds
// it at its next check (CheckBreak, a wait, or a system call that SIGINT cut
// short) and CtrlBreak is raised from there, so everything on the way out
// runs as for any other failure: a partial copy is removed, the lines already
// produced are written, and main ends with "^C" and exit code 255.
//
// The handler is installed without SA_RESTART, so a blocked read, write,
// open or wait returns EINTR at once; a service that sees EINTR calls
// CheckBreak before it tries again (see BreakOrRetry).
#pragma once

#include <functional>

namespace sysopkit {

// Raised at Ctrl-Break, and at the end of piped keys: the program ends with
// "^C", a line end and exit code 255, without a report.
struct CtrlBreak {};
constexpr int kCtrlBreakExitCode = 255;

// Installs the SIGINT handler that records Ctrl-Break (without SA_RESTART,
// so a blocked read or pause returns). Used by every program.
void InstallBreakHandler();

// The same handler for a program that checks for Ctrl-Break between its
// steps and never waits for input: a system call that SIGINT interrupts goes
// on (SA_RESTART), so that a write to the standard output is not cut short
// (stdio drops the lines of a write that fails).
void InstallRestartingBreakHandler();

// Raises CtrlBreak if Ctrl-Break was pressed since the last check, and
// forgets it.
void CheckBreak();

// Records a Ctrl-Break again, for a service that caught one where it could
// not raise it (a close in a destructor): the next check raises it.
void MarkBreak();

// Whether Ctrl-Break was pressed, and resetting that (for tests).
bool BreakPending();
void ResetBreak();

// For a system call that failed with err: when err is EINTR, raises
// CtrlBreak if Ctrl-Break caused it and gives true (try the call again) if
// another signal did; false for any other error.
bool BreakOrRetry(int err);

// Waits until fd is readable (fd -1: never) or timeout_ms have passed (-1: no
// limit); gives whether fd is readable (also true on an error, for the read
// to report it). Raises CtrlBreak when Ctrl-Break was or is pressed; a SIGINT
// that comes just before the wait is not missed. on_wake, when given, is
// called before the wait and again whenever another signal (a resize) cuts it
// short, after which the wait goes on; a SIGWINCH that comes just before the
// wait is not missed either. What on_wake raises ends the wait.
bool WaitForInputOrBreak(int fd, int timeout_ms, const std::function<void()>& on_wake = {});

}  // namespace sysopkit
