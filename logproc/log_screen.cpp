/*
 * Runs the program from the cleared screen to the finished listing. The log is read into a table
 * and sorted before the destination is chosen, so screen and file get the same lines from
 * WriteTable. Without a valid log it ends before any output file is begun.
 */
#include "logproc/log_screen.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/screen/console.h"
#include "common/files/text_file.h"
#include "logproc/listing_file.h"
#include "logproc/message_table.h"

namespace sysopkit {
namespace {

std::string AskForLogName(Console& console) {
  HighVideo(console);
  WriteLn(console, "Input the name of the Log file to process...");
  LowVideo(console);
  WriteLn(console, "If in a different directory, be sure to ");
  WriteLn(console, "include the entire path.");
  return ReadLine(console);
}

void WriteListingToScreen(Console& console, const MessageTable& table) {
  WriteTable(table, [&console](std::string_view line) { WriteLn(console, line); });
}

}  // namespace

int RunLogproc(Console& console, const std::vector<std::string>& params) {
  ClrScr(console);
  // Only a missing parameter prompts; an empty first one goes to OpenLogIfValid as it is.
  const std::string log_name = params.empty() ? AskForLogName(console) : params[0];
  TextFile log;
  if (!OpenLogIfValid(log_name, log)) {
    WriteLn(console, "Not a Valid file name!");
    return 0;
  }
  LogProcState state;
  ReadMessageTable(state, log);
  SortMessageTable(state.table);
  if (ListingGoesToFile(params, IsConsoleTerminal(console, STDOUT_FILENO))) {
    // Exactly two parameters are given here, so params[1] exists, though it may be empty.
    WriteListingToFile(params[1], log, state.table);
  } else {
    WriteListingToScreen(console, state.table);
  }
  Close(log);
  return 0;
}

}  // namespace sysopkit
