#include "common/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

int StartProgram(const ProgramStart& start, pid_t& pid) {
  if (start.argv.empty()) return EINVAL;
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
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto spawn = start.lookup == ProgramLookup::kOnPath ? posix_spawnp : posix_spawn;
  return spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
}

int WaitForProgram(pid_t pid) {
  int status = 0;
  // Without WUNTRACED the program has either exited or been ended by a
  // signal when waitpid gives it back.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

namespace {

// 0 when path is a regular file that may be run, else its errno.
int RunnableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

}  // namespace

int FindProgram(const ProgramStart& start) {
  if (start.argv.empty() || start.argv[0].empty()) return start.argv.empty() ? EINVAL : ENOENT;
  const std::string& name = start.argv[0];
  if (start.lookup == ProgramLookup::kAsGiven || name.find('/') != std::string::npos) {
    return RunnableFile(name);
  }
  // As execvp looks: PATH's directories in turn, an empty one the working
  // directory, a missing PATH the system's default; a file found that may
  // not be run is remembered, and given when no other is found.
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  int found = ENOENT;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', from);
    const std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    const int err = RunnableFile((dir.empty() ? "." : dir) + "/" + name);
    if (err == 0) return 0;
    if (err == EACCES) found = EACCES;
    if (colon == std::string::npos) return found;
    from = colon + 1;
  }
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
