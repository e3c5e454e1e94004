// msgsplit: writes each message of a message file to a file of its own in a
// directory, named after the message's header line, and erases the message
// file once its messages are out.
#include <cstdio>

#include "common/command_line.h"
#include "common/ctrl_break.h"
#include "common/program_main.h"
#include "msgtools/message_run.h"

int main(int argc, char** argv) {
  return sysopkit::RunStdioProgram("msgsplit", [argc, argv] {
    // Ctrl-C is noticed between lines; the names written so far all reach
    // the standard output.
    sysopkit::InstallRestartingBreakHandler();
    return sysopkit::RunMsgsplit(sysopkit::Params(argc, argv), stdout, stderr);
  });
}
