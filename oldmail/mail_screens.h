// oldmail's flow and screens: each mail file that the pattern (*.mai when
// not given) matches shown under its header page by page (mail_pages.h),
// the menu that deletes, renames or moves it (mail_files.h), the total and,
// when a file was kept, the offer to archive them with \BBS\PKARC.COM.
#pragma once

#include <string>
#include <vector>

#include "common/screen/console.h"

namespace sysopkit {

// Runs oldmail on the console with the program's parameters. Gives the exit
// code, 0; raises what the work on a file raises, for main to report. An
// archiver that is missing or cannot be started ends the run silently.
int RunOldmail(Console& console, const std::vector<std::string>& params);

}  // namespace sysopkit
