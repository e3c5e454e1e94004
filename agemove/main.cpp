// agemove: moves the files of one directory that are older than a number of
// months into another directory, writing one line per file examined.
//   agemove INDIR MONTHS OUTDIR
#include <cstdio>

#include "agemove/dated_move.h"
#include "common/host/command_line.h"
#include "common/host/dos_time.h"
#include "common/screen/program_main.h"
#include "common/screen/usage.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "agemove",
    .synopsis = {"agemove INDIR MONTHS OUTDIR"},
    .parameters = {{"INDIR", "the directory whose old files move"},
                   {"MONTHS", "the age in months of 30 days that a file must pass"},
                   {"OUTDIR", "the directory they move to; it must exist"}},
    .page = "agemove(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunStdioProgram("agemove", [argc, argv] {
    const sysopkit::DosDate now = sysopkit::SystemDate();
    return sysopkit::RunAgemove(sysopkit::Params(argc, argv), {now.year, now.month, now.day},
                                stdout, stderr);
  });
}
