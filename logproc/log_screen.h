// logproc's flow and screen: the prompt for the log's name when no
// parameter gives it, the pass over the log into the message table
// (message_table.h), and the listing on the screen or in the file named by
// the second parameter (listing_file.h).
#pragma once

#include <string>
#include <vector>

#include "common/screen/console.h"

namespace sysopkit {

// Runs logproc on the console with the program's parameters. Gives the exit
// code, 0 (after "Not a Valid file name!" too); raises what writing the
// listing raises, for main to report.
int RunLogproc(Console& console, const std::vector<std::string>& params);

}  // namespace sysopkit
