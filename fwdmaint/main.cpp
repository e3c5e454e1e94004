// fwdmaint: the forward-file maintainer: adds, deletes and sorts the
// forwarding calls of every forward file that a wildcard matches, from its
// menu (menu_screens).
//   fwdmaint [PATTERN]
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "fwdmaint/menu_screens.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "fwdmaint",
    .synopsis = {"fwdmaint [PATTERN]"},
    .parameters = {{"PATTERN", "the wildcard of every forward file; asked for when not given"}},
    .page = "fwdmaint(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunConsoleMain("fwdmaint", argc, argv, sysopkit::RunFwdmaint);
}
