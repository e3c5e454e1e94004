// oldmail: the old-mail manager: shows each mail file that a pattern matches
// and deletes, renames, moves or keeps it, then offers to archive the files
// kept (mail_screens).
//   oldmail [PATTERN]
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "oldmail/mail_screens.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "oldmail",
    .synopsis = {"oldmail [PATTERN]"},
    .parameters = {{"PATTERN", "the mail files to show, *.mai when not given"}},
    .page = "oldmail(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunConsoleMain("oldmail", argc, argv, sysopkit::RunOldmail);
}
