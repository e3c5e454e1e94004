#include "common/rewrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/bounded_string.h"
#include "common/ctrl_break.h"
#include "common/descriptor.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"
#include "common/host_dir.h"
#include "common/printer.h"
#include "common/sys_calls.h"

namespace sysopkit {
namespace {

constexpr const char* kReadOnlyReason = "read-only file";
constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

std::string HostBareOf(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::string JoinHost(const std::string& dir, std::string_view bare) {
  return (dir.back() == '/' ? dir : dir + "/") + std::string(bare);
}

// The links followed at most, as the kernel follows them.
constexpr int kMaxLinkHops = 40;

// The file a symbolic link leads to, through every link on the way, also
// when nothing has that name yet (a new file is made there, in the
// directory the link names, and the link stays); the path itself when it is
// no link. A loop gives a link back, which the open then reports (ELOOP).
std::string FollowLink(const std::string& host) {
  std::string path = host;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target(real);
      std::free(real);
      return target;
    }
    // It leads to a name not there (or round a loop): read it one step.
    std::vector<char> held(PATH_MAX);
    const ssize_t n = readlink(path.c_str(), held.data(), held.size());
    if (n <= 0 || static_cast<std::size_t>(n) == held.size()) return path;
    const std::string to(held.data(), static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : JoinHost(HostDirectoryOf(path), to);
  }
  return path;
}

[[noreturn]] void RefuseKind(const char* operation, const std::string& name, mode_t mode) {
  ThrowDos(kErrAccessDenied, operation, name, NotRegularReason(mode));
}

bool IsWritableByOwner(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// open() through the seam, tried again when a signal other than Ctrl-Break
// cut it short.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = Sys().open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || !BreakOrRetry(errno)) return fd;
  }
}

// Opens an existing regular file for reading without waiting for anything:
// the kind is checked before the open, and again on what was opened.
int OpenRegularForReading(const std::string& host, const std::string& name, struct stat& st) {
  if (stat(host.c_str(), &st) != 0) ThrowPathErrno(errno, "open", name, host);
  if (!S_ISREG(st.st_mode)) RefuseKind("open", name, st.st_mode);
  int fd = OpenRetrying(host, O_RDONLY | O_NONBLOCK);
  if (fd < 0) ThrowPathErrno(errno, "open", name, host);
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    Sys().close(fd);
    RefuseKind("open", name, opened.st_mode);
  }
  st = opened;
  return fd;
}

// Syncs a directory, so that a rename in it is on disk. Some file systems
// cannot sync a directory; the rename stands regardless.
void SyncDirectory(const std::string& dir, const std::string& name) {
  int fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) ThrowErrno(errno, "sync", name);
  int rc = Sys().fsync(fd);
  int err = errno;
  if (Sys().close(fd) != 0 && (rc == 0 || err == EINVAL)) ThrowErrno(errno, "sync", name);
  if (rc != 0 && err != EINVAL) ThrowErrno(err, "sync", name);
}

// Takes the lock that keeps two rewrites in place out of one directory.
int LockDirectory(const std::string& dir, const std::string& name) {
  int fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) ThrowPathErrno(errno, "open", name, JoinHost(dir, "x"));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    Sys().close(fd);
    if (err == EWOULDBLOCK) {
      ThrowDos(kErrAccessDenied, "rewrite", name, "another run is at work in this directory");
    }
    // A file system without locks (some network ones) is rewritten unlocked.
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return -1;
    ThrowErrno(err, "lock the directory of", name);
  }
  return fd;
}

void Unlock(Rewrite& rewrite) noexcept {
  if (rewrite.lock_fd >= 0) Sys().close(rewrite.lock_fd);
  rewrite.lock_fd = -1;
}

// Drops a file's held bytes and closes it without writing them.
void Discard(TextFile& file) noexcept { CloseUnwritten(file); }

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the copy the original's owner (only root can give a file away; for
// anyone else the copy is theirs already, which stands) and bits.
void GiveOwnerAndBits(int fd, const struct stat& original, const std::string& name) {
  if (Sys().fchown(fd, original.st_uid, original.st_gid) != 0 &&
      !(errno == EPERM && geteuid() != 0)) {
    ThrowErrno(errno, "replace", name);
  }
  if (Sys().fchmod(fd, original.st_mode & 07777) != 0) ThrowErrno(errno, "replace", name);
}

// Creates a temporary file of its own name in dir; gives its descriptor.
int CreateUniqueTemp(const std::string& dir, const std::string& name, std::string& temp_host) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    temp_host = JoinHost(
        dir, ".sysopkit-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp");
    int fd = OpenRetrying(temp_host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) ThrowPathErrno(errno, "create", name, temp_host);
  }
  ThrowDos(kErrAccessDenied, "create", name, "no free temporary name");
}

// Refuses a rewrite of the temporary file itself, by its name, by a link or
// by a second name: it would be removed as a leftover before it is read.
void RefuseTempItself(const std::string& host_path, const std::string& target_host,
                      const struct stat* target, const std::string& temp_host,
                      std::string_view temp_name, const std::string& name) {
  struct stat temp_st {};
  const bool same_as_temp = target != nullptr && lstat(temp_host.c_str(), &temp_st) == 0 &&
                            stat(temp_host.c_str(), &temp_st) == 0 &&
                            temp_st.st_dev == target->st_dev && temp_st.st_ino == target->st_ino;
  const std::string upper_temp = UpperCase(temp_name);
  if (same_as_temp || UpperCase(HostBareOf(target_host)) == upper_temp ||
      UpperCase(HostBareOf(host_path)) == upper_temp) {
    ThrowDos(kErrAccessDenied, "rewrite", name,
             "refused: that is the temporary file \"" + std::string(temp_name) +
                 "\" the new copy goes to");
  }
}

// Whatever has the temporary name is left from an earlier stop and makes
// way (a link is removed, never followed); a directory or a read-only file
// of that name is refused. Then the temporary file is made afresh.
int CreateFixedTemp(const std::string& temp_host, const std::string& temp_shown) {
  struct stat temp_st {};
  if (lstat(temp_host.c_str(), &temp_st) == 0) {
    if (S_ISDIR(temp_st.st_mode)) RefuseKind("create", temp_shown, temp_st.st_mode);
    if (S_ISREG(temp_st.st_mode) && !IsWritableByOwner(temp_st)) {
      ThrowDos(kErrAccessDenied, "create", temp_shown, kReadOnlyReason);
    }
    if (Sys().unlink(temp_host.c_str()) != 0 && errno != ENOENT) {
      ThrowErrno(errno, "create", temp_shown);
    }
  }
  int fd = OpenRetrying(temp_host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) ThrowPathErrno(errno, "create", temp_shown, temp_host);
  return fd;
}

// Copies every byte of in_fd to out_fd; Ctrl-Break ends it.
void CopyBytes(int in_fd, int out_fd, const std::string& in_name, const std::string& out_name) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    CheckBreak();
    ssize_t n = Sys().read(in_fd, block.data(), block.size());
    if (n < 0) {
      if (BreakOrRetry(errno)) continue;
      if (errno == EIO) ThrowDos(kErrDeviceReadFault, "read", in_name, std::strerror(errno));
      ThrowErrno(errno, "read", in_name);
    }
    if (n == 0) return;
    const int err = WriteAll(out_fd, std::string_view(block.data(), static_cast<std::size_t>(n)),
                             AtBreak::kRaise);
    if (err != 0) ThrowErrno(err, "write", out_name);
  }
}

}  // namespace

// ---- Output files made under a new name ---------------------------------

namespace {

// True while the name of a file made under its new name still leads to the
// file made (not to one put there by someone else meanwhile).
bool StillMade(const Rewrite& rewrite) noexcept {
  struct stat now {};
  return lstat(rewrite.target_host.c_str(), &now) == 0 &&
         now.st_dev == rewrite.target_stat.st_dev && now.st_ino == rewrite.target_stat.st_ino;
}

// Writes the rest of a file made under its new name and closes it; on a
// failure the file is removed.
void CommitNewName(Rewrite& rewrite) {
  try {
    Flush(rewrite.out);
    if (rewrite.options.sync && Sys().fsync(DescriptorOf(rewrite.out)) != 0) {
      ThrowErrno(errno, "flush", rewrite.name);
    }
    // A Ctrl-Break that came while the last bytes went out abandons the file.
    CheckBreak();
    Close(rewrite.out);
  } catch (...) {
    AbandonRewrite(rewrite);
    throw;
  }
  rewrite.temp_created = false;
  rewrite.active = false;
  if (rewrite.options.sync && rewrite.options.sync_directory) {
    SyncDirectory(HostDirectoryOf(rewrite.target_host), rewrite.name);
  }
}

}  // namespace

Rewrite BeginNewOutputFileHost(const std::string& host_path, std::string_view name,
                               const RewriteOptions& options) {
  int fd = OpenRetrying(host_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) {
    // The name is taken: what has it is replaced through a temporary file.
    if (errno == EEXIST) return BeginOutputFileHost(host_path, name, options);
    ThrowPathErrno(errno, "create", std::string(name), host_path);
  }
  Rewrite rewrite;
  rewrite.name = std::string(name);
  rewrite.kind = RewriteKind::kNewName;
  rewrite.options = options;
  rewrite.target_host = host_path;
  rewrite.temp_host = host_path;
  if (fstat(fd, &rewrite.target_stat) != 0) {
    // Made just now by this open, exclusively: the name is still ours.
    const int err = errno;
    Sys().close(fd);
    Sys().unlink(host_path.c_str());
    ThrowErrno(err, "create", rewrite.name);
  }
  rewrite.out = TextFileOnDescriptor(fd, rewrite.name, host_path, FileMode::kWrite);
  SetWriteBehind(rewrite.out, options.sync);
  rewrite.temp_created = true;
  rewrite.active = true;
  return rewrite;
}

void SyncFileSystemOfHost(const std::string& host_path, std::string_view name) {
  const std::string file(name);
  const std::string host = host_path.empty() ? "." : host_path;
  int fd = OpenRetrying(host, O_RDONLY | O_NONBLOCK);
  if (fd < 0) ThrowPathErrno(errno, "sync", file, host);
  int rc = Sys().syncfs(fd);
  int err = errno;
  if (Sys().close(fd) != 0 && rc == 0) ThrowErrno(errno, "sync", file);
  if (rc != 0) ThrowErrno(err, "sync", file);
}

// ---- end of output files made under a new name ----------------------------

Rewrite::Rewrite(Rewrite&& other) noexcept
    : name(std::move(other.name)),
      target_host(std::move(other.target_host)),
      temp_host(std::move(other.temp_host)),
      in(std::move(other.in)),
      out(std::move(other.out)),
      kind(other.kind),
      options(other.options),
      active(std::exchange(other.active, false)),
      target_exists(other.target_exists),
      target_stat(other.target_stat),
      lock_fd(std::exchange(other.lock_fd, -1)),
      temp_created(std::exchange(other.temp_created, false)) {}

Rewrite& Rewrite::operator=(Rewrite&& other) noexcept {
  if (this == &other) return *this;
  AbandonRewrite(*this);
  name = std::move(other.name);
  target_host = std::move(other.target_host);
  temp_host = std::move(other.temp_host);
  in = std::move(other.in);
  out = std::move(other.out);
  kind = other.kind;
  options = other.options;
  active = std::exchange(other.active, false);
  target_exists = other.target_exists;
  target_stat = other.target_stat;
  lock_fd = std::exchange(other.lock_fd, -1);
  temp_created = std::exchange(other.temp_created, false);
  return *this;
}

Rewrite::~Rewrite() { AbandonRewrite(*this); }

Rewrite BeginRewrite(std::string_view name, std::string_view temp_name,
                     const RewriteOptions& options) {
  if (name.empty()) ThrowDos(kErrFileNotFound, "open", "", "no file name given");
  return BeginRewriteHost(HostPath(name), name, temp_name, options);
}

Rewrite BeginRewriteHost(const std::string& host_path, std::string_view name,
                         std::string_view temp_name, const RewriteOptions& options) {
  Rewrite rewrite;
  rewrite.name = std::string(name);
  rewrite.kind = RewriteKind::kInPlace;
  rewrite.options = options;
  rewrite.target_host = FollowLink(host_path);
  struct stat st {};
  if (stat(rewrite.target_host.c_str(), &st) != 0) {
    ThrowPathErrno(errno, "open", rewrite.name, rewrite.target_host);
  }
  if (!S_ISREG(st.st_mode)) RefuseKind("open", rewrite.name, st.st_mode);
  const std::string dir = HostDirectoryOf(rewrite.target_host);
  rewrite.temp_host = HostPathIn(dir, temp_name);
  RefuseTempItself(host_path, rewrite.target_host, &st, rewrite.temp_host, temp_name, rewrite.name);
  rewrite.lock_fd = LockDirectory(dir, rewrite.name);
  rewrite.active = true;  // from here on, the destructor cleans up

  int in_fd = OpenRegularForReading(rewrite.target_host, rewrite.name, rewrite.target_stat);
  rewrite.target_exists = true;
  rewrite.in = TextFileOnDescriptor(in_fd, rewrite.name, rewrite.target_host, FileMode::kRead);

  // Whatever has the temporary name is left from an earlier stop.
  const std::string temp_shown =
      rewrite.target_host == host_path ? DirPart(name) + std::string(temp_name) : rewrite.temp_host;
  int out_fd = CreateFixedTemp(rewrite.temp_host, temp_shown);
  rewrite.temp_created = true;
  rewrite.out = TextFileOnDescriptor(out_fd, temp_shown, rewrite.temp_host, FileMode::kWrite);
  SetWriteBehind(rewrite.out, rewrite.options.sync);
  return rewrite;
}

Rewrite BeginOutputFile(std::string_view name, const RewriteOptions& options) {
  if (name.empty() || IsPrinterName(name)) {
    Rewrite rewrite;
    rewrite.name = std::string(name);
    rewrite.kind = RewriteKind::kDirect;
    rewrite.options = options;
    rewrite.out = CreateForWriting(name);
    rewrite.active = true;
    return rewrite;
  }
  return BeginOutputFileHost(HostPath(name), name, options);
}

Rewrite BeginOutputFileHost(const std::string& host_path, std::string_view name,
                            const RewriteOptions& options) {
  Rewrite rewrite;
  rewrite.name = std::string(name);
  rewrite.kind = RewriteKind::kOutput;
  rewrite.options = options;
  rewrite.target_host = FollowLink(host_path);
  if (stat(rewrite.target_host.c_str(), &rewrite.target_stat) == 0) {
    if (!S_ISREG(rewrite.target_stat.st_mode)) {
      RefuseKind("create", rewrite.name, rewrite.target_stat.st_mode);
    }
    if (!IsWritableByOwner(rewrite.target_stat)) {
      ThrowDos(kErrAccessDenied, "create", rewrite.name, kReadOnlyReason);
    }
    rewrite.target_exists = true;
  } else if (errno != ENOENT) {
    ThrowPathErrno(errno, "create", rewrite.name, rewrite.target_host);
  }
  int fd = CreateUniqueTemp(HostDirectoryOf(rewrite.target_host), rewrite.name, rewrite.temp_host);
  rewrite.temp_created = true;
  rewrite.active = true;
  rewrite.out = TextFileOnDescriptor(fd, rewrite.name, rewrite.temp_host, FileMode::kWrite);
  SetWriteBehind(rewrite.out, rewrite.options.sync);
  return rewrite;
}

Rewrite BeginRewriteByNameHost(const std::string& host_path, std::string_view name,
                               std::string_view temp_name) {
  Rewrite rewrite;
  rewrite.name = std::string(name);
  rewrite.kind = RewriteKind::kByName;
  rewrite.target_host = FollowLink(host_path);
  if (stat(rewrite.target_host.c_str(), &rewrite.target_stat) == 0) {
    if (!S_ISREG(rewrite.target_stat.st_mode)) {
      RefuseKind("open", rewrite.name, rewrite.target_stat.st_mode);
    }
    // The outside program replaces the file by name: a read-only one is
    // refused before it starts, also for root.
    if (!IsWritableByOwner(rewrite.target_stat)) {
      ThrowDos(kErrAccessDenied, "rewrite", rewrite.name, kReadOnlyReason);
    }
    rewrite.target_exists = true;
  } else if (errno != ENOENT) {
    ThrowPathErrno(errno, "open", rewrite.name, rewrite.target_host);
  }
  const std::string dir = HostDirectoryOf(rewrite.target_host);
  rewrite.temp_host = HostPathIn(dir, temp_name);
  RefuseTempItself(host_path, rewrite.target_host,
                   rewrite.target_exists ? &rewrite.target_stat : nullptr, rewrite.temp_host,
                   temp_name, rewrite.name);
  rewrite.lock_fd = LockDirectory(dir, rewrite.name);
  rewrite.active = true;  // from here on, the destructor cleans up

  Descriptor out(CreateFixedTemp(rewrite.temp_host, rewrite.temp_host));
  rewrite.temp_created = true;
  if (rewrite.target_exists) {
    struct stat st {};
    Descriptor in(OpenRegularForReading(rewrite.target_host, rewrite.name, st));
    rewrite.target_stat = st;
    CopyBytes(in.fd, out.fd, rewrite.name, rewrite.temp_host);
    if (const int err = Close(in); err != 0) ThrowErrno(err, "close", rewrite.name);
  }
  if (const int err = Close(out); err != 0) ThrowErrno(err, "close", rewrite.temp_host);
  return rewrite;
}

void CommitRewrite(Rewrite& rewrite) {
  if (!rewrite.active) ThrowDos(kErrFileNotOpen, "replace", rewrite.name, "no rewrite in progress");
  if (rewrite.kind == RewriteKind::kNewName) {
    CommitNewName(rewrite);
    return;
  }
  try {
    if (rewrite.kind == RewriteKind::kDirect) {
      rewrite.active = false;
      Close(rewrite.out);
      return;
    }
    if (rewrite.kind == RewriteKind::kInPlace) Close(rewrite.in);
    // The copy an outside program made is opened again by its name: the
    // program may have put a new file there.
    Descriptor by_name;
    if (rewrite.kind == RewriteKind::kByName) {
      struct stat made {};
      by_name.fd = OpenRegularForReading(rewrite.temp_host, rewrite.temp_host, made);
    } else {
      Flush(rewrite.out);
    }
    const int fd = rewrite.kind == RewriteKind::kByName ? by_name.fd : DescriptorOf(rewrite.out);
    const std::string& copy_name =
        rewrite.kind == RewriteKind::kByName ? rewrite.temp_host : rewrite.out.name;
    if (rewrite.target_exists) {
      GiveOwnerAndBits(fd, rewrite.target_stat, copy_name);
    } else if (Sys().fchmod(fd, NewFileMode()) != 0) {
      ThrowErrno(errno, "create", rewrite.name);
    }
    if (rewrite.options.sync && Sys().fsync(fd) != 0) ThrowErrno(errno, "flush", copy_name);
    if (rewrite.kind == RewriteKind::kByName) {
      if (const int err = Close(by_name); err != 0) ThrowErrno(err, "close", copy_name);
    } else {
      Close(rewrite.out);
    }

    // The owner write bit decides, as on DOS, also for root; it is read
    // now, as the original stands when it would be erased.
    struct stat now {};
    if (rewrite.target_exists && stat(rewrite.target_host.c_str(), &now) == 0 &&
        !IsWritableByOwner(now)) {
      if (rewrite.kind == RewriteKind::kInPlace) {
        Unlock(rewrite);
        rewrite.temp_created = false;  // it holds the complete copy: it stays
        rewrite.active = false;
        ThrowDos(kErrAccessDenied, "replace", rewrite.name,
                 std::string(kReadOnlyReason) + "; the new copy is in " + rewrite.out.name);
      }
      ThrowDos(kErrAccessDenied, "replace", rewrite.name, kReadOnlyReason);
    }
    // A Ctrl-Break pending now (one that came while the last bytes were
    // written or synced: a write to a file is not cut short) abandons the
    // new copy: the old file stays.
    CheckBreak();
  } catch (...) {
    AbandonRewrite(rewrite);
    throw;
  }

  if (Sys().rename(rewrite.temp_host.c_str(), rewrite.target_host.c_str(), 0) != 0) {
    int err = errno;
    if (rewrite.kind == RewriteKind::kInPlace) {
      Unlock(rewrite);
      rewrite.temp_created = false;
      rewrite.active = false;
      throw DosError(DosCodeFromErrno(err), "replace", rewrite.name,
                     std::string(std::strerror(err)) + "; the new copy is in " + rewrite.out.name);
    }
    AbandonRewrite(rewrite);
    ThrowPathErrno(err, "replace", rewrite.name, rewrite.target_host);
  }
  rewrite.temp_created = false;
  rewrite.active = false;
  // The new copy stands; a failure from here on is reported all the same.
  try {
    if (rewrite.options.sync && rewrite.options.sync_directory) {
      SyncDirectory(HostDirectoryOf(rewrite.target_host), rewrite.name);
    }
  } catch (...) {
    Unlock(rewrite);
    throw;
  }
  const int lock_fd = std::exchange(rewrite.lock_fd, -1);
  if (lock_fd >= 0 && Sys().close(lock_fd) != 0) ThrowErrno(errno, "close", rewrite.name);
}

void AbandonRewrite(Rewrite& rewrite) noexcept {
  if (rewrite.kind == RewriteKind::kDirect) {
    TextFile closed = std::move(rewrite.out);  // the printer or the standard output keeps its lines
  } else {
    Discard(rewrite.out);
  }
  { TextFile closed = std::move(rewrite.in); }
  if (rewrite.temp_created && (rewrite.kind != RewriteKind::kNewName || StillMade(rewrite))) {
    Sys().unlink(rewrite.temp_host.c_str());
  }
  rewrite.temp_created = false;
  Unlock(rewrite);
  rewrite.active = false;
}

void LeaveRewrite(Rewrite& rewrite) noexcept {
  { TextFile closed = std::move(rewrite.out); }  // written out as far as it goes
  rewrite.temp_created = false;
  AbandonRewrite(rewrite);
}

void SyncDirectoryOfHost(const std::string& host_path, std::string_view name) {
  SyncDirectory(HostDirectoryOf(host_path), std::string(name));
}

void SyncFileSystemOf(std::string_view name) { SyncFileSystemOfHost(HostPath(name), name); }

void MoveFile(std::string_view old_name, std::string_view new_name) {
  MoveFileHost(HostPath(old_name), HostPath(new_name), old_name, new_name);
}

namespace {

// Copies the regular file old_host into a fresh temporary file beside
// new_host, synced, and puts it in place under new_host without replacing
// anything; then erases old_host. The copy goes on any failure before that.
void CopyAcross(const std::string& old_host, const std::string& new_host,
                const std::string& old_file, const std::string& new_file) {
  struct stat st {};
  int in_fd = OpenRegularForReading(old_host, old_file, st);
  Descriptor close_in(in_fd);
  std::string temp_host;
  int out_fd = CreateUniqueTemp(HostDirectoryOf(new_host), new_file, temp_host);
  bool out_open = true;
  try {
    CopyBytes(in_fd, out_fd, old_file, new_file);
    GiveOwnerAndBits(out_fd, st, new_file);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (Sys().futimens(out_fd, times) != 0) ThrowErrno(errno, "move", new_file);
    if (Sys().fsync(out_fd) != 0) ThrowErrno(errno, "flush", new_file);
    out_open = false;
    if (Sys().close(out_fd) != 0) ThrowErrno(errno, "close", new_file);
    if (!RenameNoReplace(temp_host, new_host)) {
      if (errno == EEXIST) ThrowDos(kErrAccessDenied, "move", new_file, "file exists");
      ThrowPathErrno(errno, "move", new_file, new_host);
    }
  } catch (...) {
    if (out_open) Sys().close(out_fd);
    Sys().unlink(temp_host.c_str());
    throw;
  }
  SyncDirectory(HostDirectoryOf(new_host), new_file);
  if (const int err = Close(close_in); err != 0) ThrowErrno(err, "close", old_file);
  if (Sys().unlink(old_host.c_str()) != 0) {
    int err = errno;
    throw DosError(DosCodeFromErrno(err), "erase", old_file,
                   std::string(std::strerror(err)) + "; the file is also in " + new_file);
  }
}

}  // namespace

void MoveFileHost(const std::string& old_host, const std::string& new_host,
                  std::string_view old_name, std::string_view new_name) {
  const std::string old_file(old_name);
  const std::string new_file(new_name);
  struct stat st {};
  if (lstat(old_host.c_str(), &st) != 0) ThrowPathErrno(errno, "move", old_file, old_host);
  const bool is_link = S_ISLNK(st.st_mode);
  if (is_link && stat(old_host.c_str(), &st) != 0)
    ThrowPathErrno(errno, "move", old_file, old_host);
  if (!S_ISREG(st.st_mode)) RefuseKind("move", old_file, st.st_mode);
  if (!IsWritableByOwner(st)) ThrowDos(kErrAccessDenied, "move", old_file, kReadOnlyReason);
  struct stat there {};
  if (lstat(new_host.c_str(), &there) == 0) {
    ThrowDos(kErrAccessDenied, "move", new_file, "file exists");
  }
  if (RenameNoReplace(old_host, new_host)) return;
  const int err = errno;
  if (err == EEXIST) ThrowDos(kErrAccessDenied, "move", new_file, "file exists");
  if (err != EXDEV) ThrowPathErrno(err, "move", new_file, new_host);
  if (is_link) {
    ThrowDos(kErrAccessDenied, "move", old_file,
             "a symbolic link is not moved to another file system");
  }
  CopyAcross(old_host, new_host, old_file, new_file);
  SyncDirectory(HostDirectoryOf(old_host), old_file);
}

bool LeadsToName(const std::string& host_path, std::string_view bare_name) {
  const std::string upper = UpperCase(bare_name);
  if (UpperCase(HostBareOf(host_path)) == upper) return true;
  return UpperCase(HostBareOf(FollowLink(host_path))) == upper;
}

int LockDirectoryHost(const std::string& host_dir, std::string_view name) {
  return LockDirectory(host_dir, std::string(name));
}

}  // namespace sysopkit
