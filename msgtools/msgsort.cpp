// msgsort: empties two message files into one directory, one file per
// message, marked "M" when the message is from or to a callsign and "U"
// otherwise, and erases each message file once its messages are out.
#include <cstdio>

#include "common/host/command_line.h"
#include "common/signals/ctrl_break.h"
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "msgtools/message_run.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "msgsort",
    .synopsis = {"msgsort FIRSTFILE SECONDFILE CALL OUTDIR"},
    .parameters = {{"FIRSTFILE", "the first message file, erased once both are out"},
                   {"SECONDFILE", "the second message file, split after the first"},
                   {"CALL", "a message from or to it gets an M file, any other a U file"},
                   {"OUTDIR", "the directory that gets a file for each message"}},
    .page = "msgsort(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunStdioProgram("msgsort", [argc, argv] {
    // Ctrl-C is noticed between lines; the names written so far all reach
    // the standard output.
    sysopkit::InstallRestartingBreakHandler();
    return sysopkit::RunMsgsort(sysopkit::Params(argc, argv), stdout, stderr);
  });
}
