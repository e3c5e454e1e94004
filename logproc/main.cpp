// logproc: the log processor. Its flow and screen: the prompt for the log's
// name, the pass over the log into the message table, and the listing on the
// screen or in the file named by the second parameter.

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/console.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_id.h"
#include "common/host_dir.h"
#include "common/leftover_temps.h"
#include "common/output_file.h"
#include "common/program_main.h"
#include "common/text_file.h"
#include "common/usage.h"
#include "logline/log_line.h"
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

// Opens the log for reading (logline's OpenLog); false when it cannot be
// opened, for whatever reason, an empty name among them.
bool OpenLogIfValid(const std::string& name, TextFile& log) {
  try {
    log = OpenLog(name);
  } catch (const DosError&) {
    return false;
  }
  return true;
}

void WriteListingToScreen(Console& console, const MessageTable& table) {
  WriteTable(table, [&console](std::string_view line) { WriteLn(console, line); });
}

// The log's own file is refused as the output (its listing would replace it)
// with 5, before anything is created.
void RefuseTheLogAsOutput(const std::string& out_name, const TextFile& log) {
  if (IsSameFileHost(HostPath(out_name), log.host_path)) {
    ThrowDos(kErrAccessDenied, "create", out_name, "it is the log being read");
  }
}

// The listing takes the file's place only when it is whole on disk; a failure
// or Ctrl-Break on the way leaves no part of it and the old file as it was.
void WriteListingToFile(const std::string& out_name, const TextFile& log,
                        const MessageTable& table) {
  RefuseTheLogAsOutput(out_name, log);
  OutputFile output = BeginOutputFile(out_name);
  // What killed runs left where the listing's copy is made goes, so that it
  // does not pile up there.
  if (!output.temp_host().empty()) RemoveEndedTemporaries(HostDirectoryOf(output.temp_host()));
  std::size_t count = 0;
  WriteTable(table, [&output, &count](std::string_view line) {
    WriteLine(output.out(), line);
    if (++count % 4096 == 0) CheckBreak();
  });
  CommitOutputFile(output);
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
  // The standard output that is the terminal takes the listing through the
  // screen, so that the cursor stays after it.
  const bool to_file =
      params.size() == 2 && !(params[1].empty() && IsConsoleTerminal(console, STDOUT_FILENO));
  if (to_file) {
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
