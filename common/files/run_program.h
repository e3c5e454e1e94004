// Running a program by its DOS path and command tail, and waiting for it.
//
// The DOS path is mapped as HostPath maps names; the command tail is split
// into words at blanks; a word that holds "\" or a drive is mapped to its host
// path, and a word with "*" or "?" is expanded to the matching files in name
// order (matched as FindFiles matches, with mask 00h), each by its host path;
// a wildcard that matches nothing is passed on as written. The program is
// started at that path, as process.h starts every program (never through a
// shell, with the environment passed on).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/signals/process.h"

namespace sysopkit {

// Starts a program as process.h does and waits for it, the way every
// program of the suite runs another: none is started while a Ctrl-Break is
// pending, our buffered output goes out first, and a Ctrl-Break that came
// while it ran is raised (CtrlBreak) once it has ended, whatever its exit
// code. Gives how it ended. A program that cannot be started raises
// DosError with the operation "run" and the name shown: 2 when it does not
// exist, 3 when host, the path it was looked for at, names a missing
// directory, 5 for anything else.
ProgramEnd RunToEnd(const ProgramStart& start, const std::string& shown, const std::string& host);

// How long a program ended from here (RunToEndWithin) has to end before it
// is killed.
constexpr int kEndGraceMs = 2000;

// RunToEnd for a program that must end within timeout_ms: started in a
// process group of its own and waited for as WaitForProgramWithin waits
// (process.h), with kEndGraceMs of grace. Past the time it is ended and
// timed_out is set. SIGTERM, SIGHUP or SIGQUIT to us from its start on is passed
// on to it and, once it has ended, ends us as the signal does (CtrlBreak is
// raised should a handler return); Ctrl-Break is passed on and raised so.
ProgramEnd RunToEndWithin(const ProgramStart& start, const std::string& shown,
                          const std::string& host, int timeout_ms);

// The argument words that the tail becomes (without the program itself).
std::vector<std::string> TailToArguments(std::string_view tail);

// Runs the program and waits for it. Returns its exit code (0 to 255), or
// 128 plus the signal that ended it. Raises DosError 2 when the program does
// not exist, 3 when its directory does not, 5 when it cannot be run (all with
// the operation "run"), and as FindFiles raises when a directory that a
// wildcard of the tail names cannot be read. A Ctrl-Break (SIGINT) while the
// program runs reaches it too; once it has ended, CtrlBreak is raised,
// whatever its exit code, and none pending starts it. With an output_fd of 0
// or more the program's standard output and error go there (the console's
// terminal, see RunProgramOnConsole); else it shares ours.
int RunProgram(std::string_view dos_path, std::string_view tail, int output_fd = -1);

}  // namespace sysopkit
