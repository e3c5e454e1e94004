// Running Debian's arc for dosarc.
//
// The program is SYSOPKIT_ARC when set, else "arc", found on PATH and started
// as process.h starts a program (SYSOPKIT_ARC may be a path). Its
// standard input is a pipe that answers "n" to every question for as long as
// it runs, so it never reads the end of an input (at which arc asks its
// question again, forever) and never waits for a key: the pipe is filled
// before arc starts and written again only once arc has read from it, so
// that a run makes the same calls however fast arc is. Its output goes to
// ours, or is captured.
#pragma once

#include <string>
#include <vector>

namespace sysopkit {

struct ArcRun {
  int status = -1;  // the exit code, 128 plus the signal that ended it, -1 not started
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // the standard output, when captured
};

// The program that is run as arc.
std::string ArcProgram();

// Runs arc with the arguments and waits for it. Raises DosError 2 when it
// cannot be started; CtrlBreak, once arc has ended, when Ctrl-Break was
// pressed meanwhile.
ArcRun RunArc(const std::vector<std::string>& arguments, bool capture_output);

}  // namespace sysopkit
