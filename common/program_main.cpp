#include "common/program_main.h"

#include <cstdio>

#include "common/dos_error.h"

namespace sysopkit {

int RunStdioProgram(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const DosError& error) {
    return ReportRuntimeError(error, program, stdout, stderr);
  } catch (const CtrlBreak&) {
    std::fflush(stdout);
    std::fputs("^C\n", stdout);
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
