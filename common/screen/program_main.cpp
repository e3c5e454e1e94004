#include "common/screen/program_main.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <termios.h>
#include <unistd.h>

#include "common/screen/console.h"
#include "common/host/command_line.h"
#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/host/message.h"
#include "common/screen/terminal.h"

namespace sysopkit {
namespace {

// Ctrl-C is typed on the terminal the output goes to: its own modes say
// whether it echoes it, wherever the standard input comes from.
bool TerminalEchoesCaretC() {
  termios modes{};
  return isatty(STDOUT_FILENO) && tcgetattr(STDOUT_FILENO, &modes) == 0 && (modes.c_lflag & ECHO) &&
         (modes.c_lflag & ECHOCTL);
}

// A descriptor 0, 1 or 2 that is closed would be taken by the first file
// or terminal the program opens, which would then get its keys or lines:
// /dev/null stands there instead (no standard input reads as its end).
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened < 0) continue;  // without /dev/null nothing better can be done
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Out of memory anywhere is a failed operation like any other: DOS error 8.
DosError OutOfMemory(const char* program) {
  return DosError(kErrNotEnoughMemory, "run", "", std::string(program) + ": not enough memory");
}

}  // namespace

int RunStdioProgram(const char* program, const std::function<int()>& body) {
  OpenClosedStandardDescriptors();
  // The terminal driver shows "^C" itself when the keys come from the
  // terminal the output goes to; then only the line end is written.
  const bool caret_echoed_by_terminal = TerminalEchoesCaretC();
  InstallBreakHandler();
  try {
    return body();
  } catch (const DosError& error) {
    return ReportRuntimeError(error, program, stdout, stderr);
  } catch (const std::bad_alloc&) {
    return ReportRuntimeError(OutOfMemory(program), program, stdout, stderr);
  } catch (const CtrlBreak&) {
    // The lines produced before the break are written first.
    std::fflush(stdout);
    std::fputs(caret_echoed_by_terminal ? "\n" : "^C\n", stdout);
    std::fflush(stdout);
    return kCtrlBreakExitCode;
  }
}

int RunConsoleProgram(const char* program, Console& console, const std::function<int()>& body) {
  OpenClosedStandardDescriptors();
  try {
    OpenConsole(console);
    int code = body();
    CloseConsole(console);
    return code;
  } catch (const TerminalRefused& refused) {
    // Nothing was drawn: the reason goes to the standard error alone.
    WriteMessage(stderr, program, refused.reason);
    return kTerminalRefusedExitCode;
  } catch (const CtrlBreak&) {
    return EndOnCtrlBreak(console);
  } catch (const DosError& error) {
    CloseConsole(console);
    return ReportRuntimeError(error, program, stdout, stderr);
  } catch (const std::bad_alloc&) {
    CloseConsole(console);
    return ReportRuntimeError(OutOfMemory(program), program, stdout, stderr);
  } catch (...) {
    CloseConsole(console);
    throw;
  }
}

int RunConsoleMain(const char* program, int argc, char** argv,
                   int (*run)(Console& console, const std::vector<std::string>& params)) {
  Console console;
  const std::vector<std::string> params = Params(argc, argv);
  return RunConsoleProgram(program, console, [&] { return run(console, params); });
}

}  // namespace sysopkit
