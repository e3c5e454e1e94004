// The end of every program: only main turns a raised error into the run-time
// error report and the exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/signals/ctrl_break.h"

namespace sysopkit {

struct Console;  // console.h: only the screen-driving programs include it

// Both runners first put /dev/null on each of the descriptors 0, 1 and 2
// that is closed, so that nothing the program opens takes its place; with no
// standard input the keys run out at once, as piped keys do at their end.

// Runs body and gives the exit code: body's result; for DosError the report
// on the standard output, a line on the standard error and the error number
// (std::bad_alloc, memory running out, is DOS error 8 so); for CtrlBreak (Ctrl-C is Ctrl-Break, see
// ctrl_break.h) the standard output's pending lines, then "^C" and a line end, and 255. Whatever
// body was writing is cleaned up on the way out (see rewrite.h).
int RunStdioProgram(const char* program, const std::function<int()>& body);

// The same for a screen-driving program: the console is opened before body
// runs and closed (terminal restored, final screen left as it is) before the
// report is written; after Ctrl-Break the "^C" goes on the screen. A
// terminal refused (TerminalRefused, terminal.h) gives its reason on the
// standard error and kTerminalRefusedExitCode, with no report.
int RunConsoleProgram(const char* program, Console& console, const std::function<int()>& body);

// The whole main of a screen-driving program: a console and the command
// line's parameters (Params), and run(console, params) under
// RunConsoleProgram; gives the exit code.
int RunConsoleMain(const char* program, int argc, char** argv,
                   int (*run)(Console& console, const std::vector<std::string>& params));

}  // namespace sysopkit
