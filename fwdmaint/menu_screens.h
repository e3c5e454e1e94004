// fwdmaint's flow and the screens before the run: the title, the menu, the
// entry of the calls and the BBSs, the wildcard when no parameter gives it;
// then the run over the forward files (forward_files.h) on the run screen
// (run_screen.h), again after each until the menu's quit key. A full entry
// array ends the program with its message on row 23.
#pragma once

#include <string>
#include <vector>

#include "common/screen/console.h"

namespace sysopkit {

// Runs fwdmaint on the console with the program's parameters (the wildcard
// of every forward file, asked for when not given). Gives the exit code, 0;
// raises what the run over the files raises, for main to report.
int RunFwdmaint(Console& console, const std::vector<std::string>& params);

}  // namespace sysopkit
