#include "dosarc/arc_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ctrl_break.h"
#include "common/dos_error.h"

namespace sysopkit {
namespace {

constexpr char kAnswers[] = "n\nn\nn\nn\nn\nn\nn\nn\n";

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string ArcProgram() {
  const char* program = std::getenv("SYSOPKIT_ARC");
  return program != nullptr && *program != '\0' ? program : "arc";
}

ArcRun RunArc(const std::vector<std::string>& arguments, bool capture_output) {
  const std::string program = ArcProgram();
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int answers[2] = {-1, -1};
  int output[2] = {-1, -1};
  int exec_error[2] = {-1, -1};
  if (::pipe2(answers, O_CLOEXEC) != 0 || (capture_output && ::pipe2(output, O_CLOEXEC) != 0) ||
      ::pipe2(exec_error, O_CLOEXEC) != 0) {
    ThrowErrno(errno, "run", program);
  }
  // A write to the answers after arc has ended must not end us.
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = ::fork();
  if (pid < 0) ThrowErrno(errno, "run", program);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(answers[0], STDIN_FILENO);
    if (capture_output) ::dup2(output[1], STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    const int err = errno;
    [[maybe_unused]] ssize_t n = ::write(exec_error[1], &err, sizeof err);
    ::_exit(127);
  }
  CloseFd(answers[0]);
  CloseFd(output[1]);
  CloseFd(exec_error[1]);
  int err = 0;
  const bool exec_failed = ::read(exec_error[0], &err, sizeof err) == sizeof err;
  CloseFd(exec_error[0]);

  ArcRun run;
  ::fcntl(answers[1], F_SETFL, O_NONBLOCK);
  if (exec_failed) CloseFd(answers[1]);
  // Answers are given while arc holds its input open; its output is read
  // until it closes it. Both end when arc ends.
  while (answers[1] >= 0 || output[0] >= 0) {
    pollfd fds[2] = {{answers[1], POLLOUT, 0}, {output[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      CloseFd(answers[1]);
    } else if (fds[0].revents & POLLOUT) {
      if (::write(answers[1], kAnswers, sizeof kAnswers - 1) < 0 && errno != EAGAIN &&
          errno != EINTR) {
        CloseFd(answers[1]);
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      char buffer[4096];
      const ssize_t n = ::read(output[0], buffer, sizeof buffer);
      if (n > 0) {
        run.out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseFd(output[0]);
      }
    }
  }
  CloseFd(answers[1]);
  CloseFd(output[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno(errno, "run", program);
  }
  // Ctrl-Break reached arc too; once it has ended, so does this run (and
  // nothing is deleted).
  CheckBreak();
  if (exec_failed) ThrowDos(kErrFileNotFound, "run", program, std::strerror(err));
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.status = 128 + WTERMSIG(status);
  }
  return run;
}

}  // namespace sysopkit
