#include "common/signals/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/signals/ctrl_break.h"
#include "common/signals/held_signals.h"

extern char** environ;

namespace sysopkit {
namespace {

// The spawn's attributes and file actions, destroyed on every way out.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

// Puts source (kOurStream, kNullDevice or a descriptor) at the stream target.
// A descriptor already at target is given again, so that its close-on-exec
// is cleared for the program.
void AddStream(posix_spawn_file_actions_t& actions, int source, int target) {
  if (source == kNullDevice) {
    const int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
  } else if (source >= 0) {
    posix_spawn_file_actions_adddup2(&actions, source, target);
  }
}

// 0 when path is a regular file that may be run, else its errno.
int RunnableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

// The file that start runs: argv[0] as it is, or where PATH has it; 0 or
// the errno of why there is none to run.
int LocateProgram(const ProgramStart& start, std::string& file) {
  if (start.argv.empty() || start.argv[0].empty()) return start.argv.empty() ? EINVAL : ENOENT;
  const std::string& name = start.argv[0];
  file = name;
  if (start.lookup == ProgramLookup::kAsGiven || name.find('/') != std::string::npos) {
    return RunnableFile(name);
  }
  // As execvp looks: PATH's directories in turn, a missing PATH the
  // system's default; a file found that may not be run is remembered, and
  // given when no other is found. An empty entry is passed over.
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  int found = ENOENT;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', from);
    const std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      const int err = RunnableFile(candidate);
      if (err == 0) {
        file = candidate;
        return 0;
      }
      if (err == EACCES) found = EACCES;
    }
    if (colon == std::string::npos) return found;
    from = colon + 1;
  }
}

}  // namespace

int StartProgram(const ProgramStart& start, pid_t& pid) {
  if (start.argv.empty()) return EINVAL;
  // PATH is searched here, not by posix_spawnp, which takes an empty entry
  // for the working directory.
  std::string file = start.argv[0];
  if (start.lookup == ProgramLookup::kOnPath && file.find('/') == std::string::npos) {
    if (const int err = LocateProgram(start, file); err != 0) return err;
  }
  std::vector<char*> argv;
  // posix_spawn does not write to the words; its type only says it may.
  for (const std::string& word : start.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  AddStream(setup.actions, start.in, STDIN_FILENO);
  AddStream(setup.actions, start.out, STDOUT_FILENO);
  AddStream(setup.actions, start.err, STDERR_FILENO);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (start.own_group) {
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attributes, flags);

  return posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
}

namespace {

ProgramEnd EndOf(int status) {
  // Without WUNTRACED the program has either exited or been ended by a
  // signal when it is given back.
  if (WIFSIGNALED(status)) return {.result = 128 + WTERMSIG(status), .signal = WTERMSIG(status)};
  return {.result = WEXITSTATUS(status)};
}

}  // namespace

ProgramEnd WaitForProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  return EndOf(status);
}

namespace {

using Clock = std::chrono::steady_clock;

// The signal to the program's group; to the program alone when it leads
// none (it was not started with own_group).
void SignalGroup(pid_t pid, int sig) {
  if (::kill(-pid, sig) != 0 && errno == ESRCH) ::kill(pid, sig);
}

// Whether the program has ended, without reaping it: while it is unreaped
// its pid is not given to another, so its group can still be signalled
// safely. Gives -1, errno set, when it cannot be waited for.
int HasEnded(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid ? 1 : 0;
    }
    if (errno != EINTR) return -1;
  }
}

timespec Left(Clock::time_point deadline) {
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

ProgramEnd WaitForProgramWithin(pid_t pid, int timeout_ms, int grace_ms) {
  ProgramEnd end;
  // The ending signals stay held until the program is over, and act then.
  HeldSignals ending;
  sigset_t watched = ending.held;
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGCHLD);
  sigset_t before;
  // Blocked, each is taken by sigtimedwait below, and none that comes
  // between a look and the wait is missed.
  pthread_sigmask(SIG_BLOCK, &watched, &before);

  bool has_deadline = timeout_ms >= 0;
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(has_deadline ? timeout_ms : 0);
  bool ending_it = false;
  const auto end_group = [&](int sig) {
    SignalGroup(pid, sig);
    SignalGroup(pid, SIGCONT);
    if (ending_it) return;
    ending_it = true;
    has_deadline = true;
    deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
  };
  // A Ctrl-Break that came since the start found no one to pass it on.
  if (BreakPending()) {
    end.passed_on = SIGINT;
    end_group(SIGINT);
  }
  int err = 0;
  for (;;) {
    const int ended = HasEnded(pid);
    if (ended != 0) {
      if (ended < 0) err = errno;
      break;
    }
    const timespec wait = has_deadline ? Left(deadline) : timespec{};
    const int sig =
        has_deadline ? ::sigtimedwait(&watched, nullptr, &wait) : ::sigwaitinfo(&watched, nullptr);
    if (sig == SIGCHLD || (sig < 0 && errno == EINTR)) continue;
    if (sig == SIGINT) {
      MarkBreak();
      if (end.passed_on == 0) end.passed_on = SIGINT;
      end_group(SIGINT);
    } else if (sig > 0) {
      // An ending signal outweighs a Ctrl-Break: it is the one that ends us.
      end.passed_on = sig;
      end_group(sig);
    } else if (errno != EAGAIN) {
      err = errno;
      break;
    } else if (!ending_it) {
      end.timed_out = true;
      end_group(SIGTERM);
    } else {
      SignalGroup(pid, SIGKILL);
      has_deadline = false;
    }
  }
  // Nothing the program started may go on once it was ended.
  if (err == 0 && ending_it) ::kill(-pid, SIGKILL);
  if (err == 0) {
    const ProgramEnd waited = WaitForProgram(pid);
    end.result = waited.result;
    end.signal = waited.signal;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Taken by the wait, the ending signal is made pending again, to act as
  // the HeldSignals gives back the mask.
  if (end.passed_on != 0 && end.passed_on != SIGINT) ::raise(end.passed_on);
  if (err != 0) errno = err;
  return end;
}

std::string DescribeEnd(const ProgramEnd& end) {
  if (end.signal == 0) return "exit code " + std::to_string(end.result);
  std::string text = "ended by signal " + std::to_string(end.signal);
  if (const char* name = ::sigabbrev_np(end.signal); name != nullptr) {
    text += std::string(" (") + name + ")";
  }
  return text;
}

int FindProgram(const ProgramStart& start) {
  std::string file;
  return LocateProgram(start, file);
}

std::string ReadCaptured(int fd, std::size_t max) {
  std::string text(max, '\0');
  std::size_t got = 0;
  while (got < max) {
    const ssize_t n = ::pread(fd, text.data() + got, max - got, static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  text.resize(got);
  return text;
}

int CaptureFile() { return ::memfd_create("sysopkit-captured", MFD_CLOEXEC); }

}  // namespace sysopkit
