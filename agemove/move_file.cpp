#include "agemove/move_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "agemove/held_signals.h"
#include "common/dos_error.h"

namespace sysopkit {
namespace {

constexpr const char* kOperation = "move";
constexpr std::size_t kCopyBlock = 1 << 20;

std::string DirectoryOf(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

// rename() that never replaces to; false with errno set when it fails.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing; a hard link cannot
  // replace either, and the old name goes once the new one stands.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    int err = errno;
    unlink(to.c_str());
    errno = err;
    return false;
  }
  return true;
}

[[noreturn]] void ThrowExists(const std::string& to) {
  ThrowDos(kErrAccessDenied, kOperation, to, "a file of that name is there already; nothing is replaced");
}

struct Fd {
  explicit Fd(int fd_in) : fd(fd_in) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

// Writes all of data; false with errno set when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void SyncDirectory(const std::string& dir, const std::string& to) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, kOperation, to);
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  // Some file systems cannot sync a directory; the placed file stands regardless.
  if (rc != 0 && err != EINVAL) ThrowErrno(err, kOperation, to);
}

bool SameContentState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Copies the regular file from (lstat as from_st) into a temporary file
// beside to and places it there; erases from once the copy stands.
void CopyAcross(const std::string& from, const struct stat& from_st, const std::string& to) {
  const std::string to_dir = DirectoryOf(to);
  HeldSignals signals;
  Fd in(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.fd < 0) ThrowErrno(errno, kOperation, from);
  struct stat in_st {};
  if (fstat(in.fd, &in_st) != 0) ThrowErrno(errno, kOperation, from);
  if (!S_ISREG(in_st.st_mode) || in_st.st_ino != from_st.st_ino || in_st.st_dev != from_st.st_dev) {
    ThrowDos(kErrAccessDenied, kOperation, from, "the file changed while it was being moved; left in place");
  }
  std::string temp = to_dir + "/.moving-XXXXXX";
  Fd out(mkostemp(temp.data(), O_CLOEXEC));
  if (out.fd < 0) {
    struct stat dir_st {};
    if (errno == ENOENT && stat(to_dir.c_str(), &dir_st) != 0) {
      ThrowDos(kErrPathNotFound, kOperation, to, "no such directory");
    }
    ThrowErrno(errno, kOperation, to);
  }
  // From here on a failure removes the partial copy and leaves the original.
  auto fail = [&](int code, const std::string& reason) {
    unlink(temp.c_str());
    ThrowDos(code, kOperation, to, reason);
  };
  auto fail_errno = [&](int err) {
    unlink(temp.c_str());
    ThrowErrno(err, kOperation, to);
  };
  std::vector<char> block(kCopyBlock);
  for (;;) {
    if (signals.Arrived()) {
      unlink(temp.c_str());
      throw CtrlBreak{};
    }
    ssize_t n = read(in.fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      unlink(temp.c_str());
      ThrowErrno(err, kOperation, from);
    }
    if (n == 0) break;
    if (!WriteAll(out.fd, block.data(), static_cast<std::size_t>(n))) fail_errno(errno);
  }
  if (geteuid() == 0 && fchown(out.fd, in_st.st_uid, in_st.st_gid) != 0) fail_errno(errno);
  if (fchmod(out.fd, in_st.st_mode & 07777) != 0) fail_errno(errno);
  const timespec times[2] = {in_st.st_atim, in_st.st_mtim};
  if (futimens(out.fd, times) != 0) fail_errno(errno);
  if (fsync(out.fd) != 0) fail_errno(errno);
  int out_fd = out.fd;
  out.fd = -1;
  if (close(out_fd) != 0) fail_errno(errno);
  // Someone writing to the file meanwhile would lose what the copy missed.
  struct stat now_st {};
  struct stat path_st {};
  if (fstat(in.fd, &now_st) != 0 || lstat(from.c_str(), &path_st) != 0 ||
      !SameContentState(in_st, now_st) || path_st.st_ino != in_st.st_ino || path_st.st_dev != in_st.st_dev) {
    fail(kErrAccessDenied, "the file changed while it was being moved; left in place");
  }
  if (!RenameNoReplace(temp, to)) {
    int err = errno;
    unlink(temp.c_str());
    if (err == EEXIST) ThrowExists(to);
    ThrowErrno(err, kOperation, to);
  }
  SyncDirectory(to_dir, to);
  if (unlink(from.c_str()) != 0) {
    int err = errno;
    ThrowDos(DosCodeFromErrno(err), "erase", from,
             std::string(std::strerror(err)) + "; the file is now in both places");
  }
}

}  // namespace

MoveOutcome MoveFile(const std::string& from_host, const std::string& to_host) {
  struct stat st {};
  if (lstat(from_host.c_str(), &st) != 0) ThrowPathErrno(errno, kOperation, from_host, from_host);
  if (S_ISDIR(st.st_mode)) ThrowDos(kErrAccessDenied, kOperation, from_host, "a directory");
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    ThrowDos(kErrAccessDenied, kOperation, from_host, "read-only file");
  }
  if (RenameNoReplace(from_host, to_host)) return MoveOutcome::kRenamed;
  int err = errno;
  if (err == EEXIST) ThrowExists(to_host);
  if (err != EXDEV) ThrowPathErrno(err, kOperation, to_host, to_host);
  if (!S_ISREG(st.st_mode)) return MoveOutcome::kLeftInPlace;
  // rename() does not look for an existing target before it finds the move
  // crosses file systems.
  struct stat to_st {};
  if (lstat(to_host.c_str(), &to_st) == 0) ThrowExists(to_host);
  CopyAcross(from_host, st, to_host);
  return MoveOutcome::kCopied;
}

}  // namespace sysopkit
