// msgsplit: writes each message of a message file to a file of its own in a
// directory, named after the message's header line, and erases the message
// file once its messages are out.
#include <cstdio>

#include "common/host/command_line.h"
#include "common/signals/ctrl_break.h"
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "msgtools/message_run.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "msgsplit",
    .synopsis = {"msgsplit MESSAGEFILE OUTDIR"},
    .parameters = {{"MESSAGEFILE", "the message file, erased once its messages are out"},
                   {"OUTDIR", "the directory that gets a file for each message"}},
    .page = "msgsplit(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunStdioProgram("msgsplit", [argc, argv] {
    // Ctrl-C is noticed between lines; the names written so far all reach
    // the standard output.
    sysopkit::InstallRestartingBreakHandler();
    return sysopkit::RunMsgsplit(sysopkit::Params(argc, argv), stdout, stderr);
  });
}
