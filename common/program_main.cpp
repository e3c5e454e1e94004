#include "common/program_main.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "common/dos_error.h"

namespace sysopkit {
namespace {

// The terminal driver shows "^C" itself when the keys come from the terminal
// the output goes to; then only the line end is written.
volatile std::sig_atomic_t caret_echoed_by_terminal = 0;

// Ctrl-Break in a program of the standard input and output ends it at once,
// wherever it is: a rewrite in progress has not yet replaced its file, so the
// original stays whole.
void EndAtCtrlBreak(int) {
  static constexpr char kCaretC[] = "^C\n";
  const char* text = caret_echoed_by_terminal ? kCaretC + 2 : kCaretC;
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, std::strlen(text));
  _exit(kCtrlBreakExitCode);
}

// Ctrl-C is typed on the terminal the output goes to: its own modes say
// whether it echoes it, wherever the standard input comes from.
bool TerminalEchoesCaretC() {
  termios modes{};
  return isatty(STDOUT_FILENO) && tcgetattr(STDOUT_FILENO, &modes) == 0 &&
         (modes.c_lflag & ECHO) && (modes.c_lflag & ECHOCTL);
}

}  // namespace

int RunStdioProgram(const char* program, const std::function<int()>& body) {
  caret_echoed_by_terminal = TerminalEchoesCaretC() ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = EndAtCtrlBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  try {
    return body();
  } catch (const DosError& error) {
    return ReportRuntimeError(error, program, stdout, stderr);
  } catch (const CtrlBreak&) {
    std::fflush(stdout);
    std::fputs(caret_echoed_by_terminal ? "\n" : "^C\n", stdout);
    std::fflush(stdout);
    return kCtrlBreakExitCode;
  }
}

int RunConsoleProgram(const char* program, Console& console, const std::function<int()>& body) {
  try {
    OpenConsole(console);
    int code = body();
    CloseConsole(console);
    return code;
  } catch (const CtrlBreak&) {
    return EndOnCtrlBreak(console);
  } catch (const DosError& error) {
    CloseConsole(console);
    return ReportRuntimeError(error, program, stdout, stderr);
  } catch (...) {
    CloseConsole(console);
    throw;
  }
}

}  // namespace sysopkit
