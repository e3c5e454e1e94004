#include "dosarc/archive_copy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/ctrl_break.h"
#include "common/dos_error.h"

namespace sysopkit {
namespace {

std::string DirOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// The file an archive name stands for: where a symbolic link leads, so that
// the link stays and the file it leads to gets the new archive; the name
// itself for anything else (a link that leads nowhere too).
std::string ArchiveFileOf(const std::string& archive) {
  struct stat st {};
  if (::lstat(archive.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return archive;
  char* real = ::realpath(archive.c_str(), nullptr);
  if (real == nullptr) return archive;
  std::string target(real);
  std::free(real);
  return target;
}

bool IsCopyName(std::string_view name) {
  const std::string_view prefix = kCopyPrefix;
  const std::string_view suffix = kCopySuffix;
  return name.size() == prefix.size() + 6 + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

int LockDirectoryOf(const std::string& archive) {
  const std::string dir = DirOf(archive);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowPathErrno(errno, "open", archive, archive);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (BreakOrRetry(err)) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      ThrowDos(kErrAccessDenied, "archive", archive, "another run is at work in this directory");
    }
    // A file system without locks is worked on unlocked.
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return -1;
    ThrowErrno(err, "lock the directory of", archive);
  }
  return fd;
}

void RemoveLeftoverCopies(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(d)) {
    if (IsCopyName(entry->d_name)) leftovers.push_back(dir + "/" + entry->d_name);
  }
  ::closedir(d);
  for (const std::string& path : leftovers) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

void CopyBytes(int from, int to, const std::string& name) {
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(from, block, sizeof block);
    if (n < 0 && BreakOrRetry(errno)) continue;
    if (n < 0) ThrowErrno(errno, "read", name);
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, block + done, static_cast<std::size_t>(n - done));
      if (w < 0 && BreakOrRetry(errno)) continue;
      if (w < 0) ThrowErrno(errno, "write", name);
      done += w;
    }
  }
}

void SyncPath(const std::string& path, int flags, const std::string& name) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) ThrowPathErrno(errno, "sync", name, path);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot sync a directory.
  if (rc != 0 && !((flags & O_DIRECTORY) != 0 && err == EINVAL)) ThrowErrno(err, "sync", name);
}

}  // namespace

ArchiveCopy::ArchiveCopy(ArchiveCopy&& other) noexcept
    : archive(std::move(other.archive)),
      copy(std::move(other.copy)),
      archive_exists(other.archive_exists),
      archive_stat(other.archive_stat),
      lock_fd(std::exchange(other.lock_fd, -1)),
      active(std::exchange(other.active, false)) {}

ArchiveCopy::~ArchiveCopy() {
  if (active) ::unlink(copy.c_str());
  if (lock_fd >= 0) ::close(lock_fd);
}

ArchiveCopy BeginArchiveCopy(const std::string& archive_name) {
  const std::string archive = ArchiveFileOf(archive_name);
  ArchiveCopy copy;
  copy.archive = archive;
  copy.lock_fd = LockDirectoryOf(archive);
  const std::string dir = DirOf(archive);
  RemoveLeftoverCopies(dir);

  std::string name = dir + "/" + kCopyPrefix + "XXXXXX" + kCopySuffix;
  const int to = ::mkstemps(name.data(), static_cast<int>(std::strlen(kCopySuffix)));
  if (to < 0) ThrowPathErrno(errno, "create", archive, name);
  copy.copy = name;
  copy.active = true;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } close_to{to};

  const int from = ::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (from < 0 && errno != ENOENT) ThrowPathErrno(errno, "open", archive, archive);
  if (from >= 0) {
    struct Closer close_from {
      from
    };
    if (::fstat(from, &copy.archive_stat) != 0) ThrowErrno(errno, "open", archive);
    if (!S_ISREG(copy.archive_stat.st_mode)) {
      ThrowDos(kErrAccessDenied, "archive", archive, "not a regular file");
    }
    // A read-only archive (no owner write bit, also for root) is never
    // replaced.
    if ((copy.archive_stat.st_mode & S_IWUSR) == 0) {
      ThrowDos(kErrAccessDenied, "archive", archive, "read-only file");
    }
    copy.archive_exists = true;
    CopyBytes(from, to, archive);
  }
  return copy;
}

void CommitArchiveCopy(ArchiveCopy& copy) {
  SyncPath(copy.copy, O_RDONLY, copy.archive);
  if (copy.archive_exists) {
    const struct stat& st = copy.archive_stat;
    // Root updating a sysop's archive must not leave it owned by root.
    if (::geteuid() == 0 && ::chown(copy.copy.c_str(), st.st_uid, st.st_gid) != 0) {
      ThrowErrno(errno, "archive", copy.archive);
    }
    if (::chmod(copy.copy.c_str(), st.st_mode & 07777) != 0)
      ThrowErrno(errno, "archive", copy.archive);
  } else {
    // A new archive gets the bits a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(copy.copy.c_str(), 0666 & ~mask) != 0) ThrowErrno(errno, "archive", copy.archive);
  }
  if (::rename(copy.copy.c_str(), copy.archive.c_str()) != 0) {
    ThrowPathErrno(errno, "archive", copy.archive, copy.archive);
  }
  copy.active = false;
  SyncPath(DirOf(copy.archive), O_RDONLY | O_DIRECTORY, copy.archive);
}

}  // namespace sysopkit
