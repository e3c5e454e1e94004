// msgsort: empties two message files into one directory, one file per
// message, marked "M" when the message is from or to a callsign and "U"
// otherwise, and erases each message file once its messages are out.
#include <cstdio>

#include "common/command_line.h"
#include "common/console.h"
#include "common/program_main.h"
#include "msgtools/message_run.h"

int main(int argc, char** argv) {
  return sysopkit::RunStdioProgram("msgsort", [argc, argv] {
    // Ctrl-C is noticed between lines, so that the partial output file goes
    // and the names already written reach the standard output.
    sysopkit::InstallBreakHandler();
    return sysopkit::RunMsgsort(sysopkit::Params(argc, argv), stdout, stderr);
  });
}
