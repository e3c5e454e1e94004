// logproc: the log processor. Its flow and screen: the prompt for the log's
// name, the pass over the log into the message table, and the listing on the
// screen or in the file named by the second parameter (listing_file).

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/console.h"
#include "common/program_main.h"
#include "common/text_file.h"
#include "common/usage.h"
#include "logproc/listing_file.h"
#include "logproc/message_table.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "logproc",
    .synopsis = {"logproc [LOG [LISTING]]"},
    .parameters = {{"LOG", "the BBS log to condense; asked for when not given"},
                   {"LISTING", "the file that gets the listing; without it, the screen"}},
    .page = "logproc(1)"};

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

int Run(Console& console, const std::vector<std::string>& params) {
  ClrScr(console);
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
    WriteListingToFile(params[1], log, state.table);
  } else {
    WriteListingToScreen(console, state.table);
  }
  Close(log);
  return 0;
}

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunConsoleMain("logproc", argc, argv, sysopkit::Run);
}
