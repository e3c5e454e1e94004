#include "common/run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/command_line.h"
#include "common/ctrl_break.h"
#include "common/dir_search.h"
#include "common/dos_error.h"
#include "common/dos_name.h"

extern char** environ;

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

int RunProgram(std::string_view dos_path, std::string_view tail, int output_fd) {
  std::string file(dos_path);
  std::string host = HostPath(dos_path);
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) ThrowPathErrno(errno, "run", file, host);
  if (S_ISDIR(st.st_mode)) ThrowDos(kErrAccessDenied, "run", file, std::strerror(EISDIR));

  std::vector<std::string> arguments = TailToArguments(tail);
  std::vector<char*> argv;
  argv.push_back(host.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // No program is started after a Ctrl-Break.
  CheckBreak();
  // Our own buffered output must come before the program's.
  std::fflush(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (rc == ENOENT) ThrowPathErrno(rc, "run", file, host);
    ThrowDos(kErrAccessDenied, "run", file, std::strerror(rc));
  }
  int status = 0;
  // A Ctrl-Break reaches the program too; we wait until it has ended.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno(errno, "run", file);
  }
  // The Ctrl-Break that reached the program ends ours too, now it is over.
  CheckBreak();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace sysopkit
