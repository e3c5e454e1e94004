// msgsort: empties two message files into one directory, one file per
// message, marked "M" when the message is from or to a callsign and "U"
// otherwise, and erases each message file once its messages are out.
#include <cstdio>

#include "common/command_line.h"
#include "common/ctrl_break.h"
#include "common/program_main.h"
#include "msgtools/message_run.h"

int main(int argc, char** argv) {
  return sysopkit::RunStdioProgram("msgsort", [argc, argv] {
    // Ctrl-C is noticed between lines; the names written so far all reach
    // the standard output.
    sysopkit::InstallRestartingBreakHandler();
    return sysopkit::RunMsgsort(sysopkit::Params(argc, argv), stdout, stderr);
  });
}
