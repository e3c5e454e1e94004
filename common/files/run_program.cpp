#include "common/files/run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "common/host/command_line.h"
#include "common/signals/ctrl_break.h"
#include "common/signals/held_signals.h"
#include "common/files/dir_search.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/signals/process.h"

namespace sysopkit {

namespace {

bool IsDosPath(std::string_view word) {
  return word.find('\\') != std::string_view::npos || HasDriveLetter(word);
}

// Adds the host names of the files that word matches, or word as written
// when it matches none.
void ExpandWildcard(const std::string& word, std::vector<std::string>& arguments) {
  DirSearch search = FindFiles(word, 0);
  if (search.status != 0) {
    arguments.push_back(word);
    return;
  }
  for (const DirEntry& entry : search.entries) arguments.push_back(entry.host_path);
}

}  // namespace

std::vector<std::string> TailToArguments(std::string_view tail) {
  std::vector<std::string> arguments;
  for (std::string& word : SplitWords(tail)) {
    if (HasWildcard(word)) {
      ExpandWildcard(word, arguments);
    } else if (IsDosPath(word)) {
      arguments.push_back(HostPath(word));
    } else {
      arguments.push_back(std::move(word));
    }
  }
  return arguments;
}

namespace {

pid_t StartOrThrow(const ProgramStart& start, const std::string& shown, const std::string& host) {
  // No program is started after a Ctrl-Break.
  CheckBreak();
  // Our own buffered output must come before the program's.
  std::fflush(nullptr);
  pid_t pid = -1;
  if (const int err = StartProgram(start, pid); err != 0) {
    if (err == ENOENT) ThrowPathErrno(err, "run", shown, host);
    ThrowDos(kErrAccessDenied, "run", shown, std::strerror(err));
  }
  return pid;
}

ProgramEnd Ended(const ProgramEnd& end, const std::string& shown) {
  if (end.result < 0) ThrowErrno(errno, "run", shown);
  // The Ctrl-Break that reached the program ends ours too, now it is over.
  CheckBreak();
  return end;
}

}  // namespace

ProgramEnd RunToEnd(const ProgramStart& start, const std::string& shown, const std::string& host) {
  return Ended(WaitForProgram(StartOrThrow(start, shown, host)), shown);
}

ProgramEnd RunToEndWithin(const ProgramStart& start, const std::string& shown,
                          const std::string& host, int timeout_ms) {
  ProgramStart grouped = start;
  grouped.own_group = true;
  // Held from before the start, so that an ending signal that comes before
  // the wait is passed on to the program too, never ending us without it.
  HeldSignals ending;
  const pid_t pid = StartOrThrow(grouped, shown, host);
  const ProgramEnd end = Ended(WaitForProgramWithin(pid, timeout_ms, kEndGraceMs), shown);
  // An ending signal whose handler returned ends the run as a break does.
  if (end.passed_on != 0) throw CtrlBreak{};
  return end;
}

int RunProgram(std::string_view dos_path, std::string_view tail, int output_fd) {
  std::string file(dos_path);
  const std::string host = HostPath(dos_path);
  ProgramStart start{.argv = {host}, .lookup = ProgramLookup::kAsGiven};
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) ThrowPathErrno(errno, "run", file, host);
  if (S_ISDIR(st.st_mode)) ThrowDos(kErrAccessDenied, "run", file, std::strerror(EISDIR));
  for (std::string& argument : TailToArguments(tail)) start.argv.push_back(std::move(argument));
  if (output_fd >= 0) {
    start.out = output_fd;
    start.err = output_fd;
  }

  return RunToEnd(start, file, host).result;
}

}  // namespace sysopkit
