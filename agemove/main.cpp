// agemove: moves the files of one directory that are older than a number of
// months into another directory, writing one line per file examined.
//   agemove INDIR MONTHS OUTDIR
#include <cstdio>

#include "agemove/dated_move.h"
#include "common/command_line.h"
#include "common/dos_time.h"
#include "common/program_main.h"

int main(int argc, char** argv) {
  return sysopkit::RunStdioProgram("agemove", [argc, argv] {
    const sysopkit::DosDate now = sysopkit::SystemDate();
    return sysopkit::RunAgemove(sysopkit::Params(argc, argv), {now.year, now.month, now.day},
                                stdout, stderr);
  });
}
