// logproc: the log processor: condenses the BBS log to its lines about
// messages, listed by message number on the screen or in a file
// (log_screen).
//   logproc [LOG [LISTING]]
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "logproc/log_screen.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "logproc",
    .synopsis = {"logproc [LOG [LISTING]]"},
    .parameters = {{"LOG", "the BBS log to condense; asked for when not given"},
                   {"LISTING", "the file that gets the listing; without it, the screen"}},
    .page = "logproc(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunConsoleMain("logproc", argc, argv, sysopkit::RunLogproc);
}
