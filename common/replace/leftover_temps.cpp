#include "common/replace/leftover_temps.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/host/descriptor.h"
#include "common/host/host_dir.h"
#include "common/replace/rewrite_rule.h"
#include "common/host/sys_calls.h"

namespace sysopkit {
namespace {

constexpr std::string_view kTempPrefix = ".sysopkit-";
constexpr std::string_view kTempSuffix = ".tmp";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The PID in a name of the suite's temporary files; 0 for any other name.
pid_t PidOfTempName(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view pid_digits = name.substr(0, dash);
  if (!AllDigits(pid_digits) || !AllDigits(name.substr(dash + 1))) return 0;
  pid_t pid = 0;
  const auto [end, ec] =
      std::from_chars(pid_digits.data(), pid_digits.data() + pid_digits.size(), pid);
  // No PID is that large: no process of the suite made the name.
  if (ec != std::errc() || end != pid_digits.data() + pid_digits.size()) return 0;
  return pid;
}

// pid 0 would ask about this process group: never gone.
bool ProcessIsGone(pid_t pid) {
  return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RemoveIfNoWriter(const std::string& path) {
  struct stat seen {};
  if (lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return;
  Descriptor fd(OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.fd < 0) return;
  struct stat opened {};
  if (fstat(fd.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(seen, opened)) return;
  if (Sys().flock(fd.fd, LOCK_EX | LOCK_NB) != 0) return;
  struct stat now {};
  if (lstat(path.c_str(), &now) != 0 || !SameFile(now, opened)) return;
  Sys().unlink(path.c_str());
}  // the lock goes with the descriptor, after the unlink

}  // namespace

void RemoveEndedTemporaries(const std::string& host_dir) {
  const DirectoryRead read = ReadHostDirectory(host_dir);
  for (const std::string& name : read.names) {
    if (ProcessIsGone(PidOfTempName(name))) {
      RemoveIfNoWriter(host_dir.empty() ? name : JoinHost(host_dir, name));
    }
  }
}

}  // namespace sysopkit
