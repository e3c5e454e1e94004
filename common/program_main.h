// The end of every program: only main turns a raised error into the run-time
// error report and the exit code.
#pragma once

#include <functional>

#include "common/console.h"

namespace sysopkit {

// Runs body and gives the exit code: body's result; for DosError the report
// on the standard output, a line on the standard error and the error number;
// for CtrlBreak (Ctrl-C is Ctrl-Break, see ctrl_break.h) the standard
// output's pending lines, then "^C" and a line end, and 255. Whatever body
// was writing is cleaned up on the way out (see rewrite.h).
int RunStdioProgram(const char* program, const std::function<int()>& body);

// The same for a screen-driving program: the console is opened before body
// runs and closed (terminal restored, final screen left as it is) before the
// report is written; after Ctrl-Break the "^C" goes on the screen.
int RunConsoleProgram(const char* program, Console& console, const std::function<int()>& body);

}  // namespace sysopkit
