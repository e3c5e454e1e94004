#include "dosarc/arc_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "common/signals/ctrl_break.h"
#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/signals/process.h"
#include "common/host/sys_calls.h"

namespace sysopkit {
namespace {

// The answers, "n" and a line end over and over, enough to fill a pipe, so
// that the pipe is filled before arc starts and written again only once arc
// has read some: the writes made are arc's reads, not the time it takes.
const std::string& Answers() {
  static const std::string answers = [] {
    std::string text;
    for (int i = 0; i < 32768; ++i) text += "n\n";
    return text;
  }();
  return answers;
}

// Writes answers as far as the pipe takes them, going on from the answers
// written so far (written counts their bytes); closes the pipe when it
// fails.
void WriteAnswers(Descriptor& answers, std::size_t& written) {
  const std::size_t from = written % 2;
  const ssize_t n = Sys().write(answers.fd, Answers().data() + from, Answers().size() - from);
  if (n > 0) {
    written += static_cast<std::size_t>(n);
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    Close(answers);
  }
}

// A pipe whose two ends close themselves.
struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

Pipe MakePipe(const std::string& program) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ThrowErrno(errno, "run", program);
  return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// Answers while arc holds its input open, and reads its output (when output
// is open) until it closes it. Both end when arc ends.
void AnswerAndRead(Descriptor& answers, std::size_t& written, Descriptor& output,
                   std::string& out) {
  while (answers.fd >= 0 || output.fd >= 0) {
    pollfd fds[2] = {{answers.fd, POLLOUT, 0}, {output.fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      Close(answers);
    } else if (fds[0].revents & POLLOUT) {
      WriteAnswers(answers, written);
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      char buffer[4096];
      const ssize_t n = Sys().read(output.fd, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        Close(output);
      }
    }
  }
}

}  // namespace

std::string ArcProgram() {
  const char* program = std::getenv("SYSOPKIT_ARC");
  return program != nullptr && *program != '\0' ? program : "arc";
}

ArcRun RunArc(const std::vector<std::string>& arguments, bool capture_output) {
  const std::string program = ArcProgram();
  ProgramStart start{.argv = {program}};
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  Pipe answers = MakePipe(program);
  ::fcntl(answers.write_end.fd, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  WriteAnswers(answers.write_end, written);
  Pipe output;
  if (capture_output) output = MakePipe(program);
  start.in = answers.read_end.fd;
  if (capture_output) start.out = output.write_end.fd;
  // A write to the answers after arc has ended must not end us.
  ::signal(SIGPIPE, SIG_IGN);
  pid_t pid = -1;
  const int err = StartProgram(start, pid);
  Close(answers.read_end);
  Close(output.write_end);
  if (err != 0) {
    CheckBreak();
    ThrowDos(kErrFileNotFound, "run", program, std::strerror(err));
  }
  ArcRun run;
  AnswerAndRead(answers.write_end, written, output.read_end, run.out);
  const ProgramEnd end = WaitForProgram(pid);
  if (end.result < 0) ThrowErrno(errno, "run", program);
  run.status = end.result;
  run.signal = end.signal;
  // Ctrl-Break reached arc too; once it has ended, so does this run (and
  // nothing is deleted).
  CheckBreak();
  return run;
}

}  // namespace sysopkit
