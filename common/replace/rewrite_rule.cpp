#include "common/replace/rewrite_rule.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/files/file_id.h"
#include "common/files/file_policy.h"
#include "common/host/host_dir.h"
#include "common/files/open_flags.h"
#include "common/host/sys_calls.h"
#include "common/files/text_file.h"

namespace sysopkit {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

// The links followed at most, as the kernel follows them.
constexpr int kMaxLinkHops = 40;

}  // namespace

MadeFile::MadeFile(MadeFile&& other) noexcept
    : host(std::exchange(other.host, {})), only_while(other.only_while) {}

MadeFile& MadeFile::operator=(MadeFile&& other) noexcept {
  if (this != &other) {
    Remove(*this);
    host = std::exchange(other.host, {});
    only_while = other.only_while;
  }
  return *this;
}

MadeFile::~MadeFile() { Remove(*this); }

void Remove(MadeFile& made) noexcept {
  if (made.host.empty()) return;
  bool ours = true;
  if (made.only_while) {
    struct stat now {};
    ours = lstat(made.host.c_str(), &now) == 0 &&
           FileId{static_cast<std::uint64_t>(now.st_dev), static_cast<std::uint64_t>(now.st_ino)} ==
               *made.only_while;
  }
  if (ours) Sys().unlink(made.host.c_str());
  made.host.clear();
}

void Keep(MadeFile& made) noexcept { made.host.clear(); }

std::string HostBareOf(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::string JoinHost(const std::string& dir, std::string_view bare) {
  return (dir.back() == '/' ? dir : dir + "/") + std::string(bare);
}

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

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    int fd = Sys().open(path.c_str(), flags | kOpenBaseFlags, mode);
    if (fd >= 0 || !BreakOrRetry(errno)) return fd;
  }
}

Descriptor OpenRegularForReading(const std::string& host, const std::string& name,
                                 struct stat& st) {
  if (stat(host.c_str(), &st) != 0) ThrowPathErrno(errno, "open", name, host);
  if (!S_ISREG(st.st_mode)) RefuseNotRegular("open", name, st.st_mode);
  Descriptor fd(OpenRetrying(host, O_RDONLY | O_NONBLOCK));
  if (fd.fd < 0) ThrowPathErrno(errno, "open", name, host);
  struct stat opened {};
  if (fstat(fd.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    RefuseNotRegular("open", name, opened.st_mode);
  }
  st = opened;
  return fd;
}

void SyncDirectory(const std::string& dir, const std::string& name) {
  Descriptor fd(OpenRetrying(dir, O_RDONLY | O_DIRECTORY));
  if (fd.fd < 0) ThrowErrno(errno, "sync", name);
  const int rc = Sys().fsync(fd.fd);
  const int err = errno;
  const int close_err = Close(fd);
  if (close_err != 0 && (rc == 0 || err == EINVAL)) ThrowErrno(close_err, "sync", name);
  if (rc != 0 && err != EINVAL) ThrowErrno(err, "sync", name);
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void GiveOwnerAndBits(int fd, const struct stat& original, const std::string& name) {
  if (Sys().fchown(fd, original.st_uid, original.st_gid) != 0 &&
      !(errno == EPERM && geteuid() != 0)) {
    ThrowErrno(errno, "replace", name);
  }
  if (Sys().fchmod(fd, original.st_mode & 07777) != 0) ThrowErrno(errno, "replace", name);
}

Descriptor CreateUniqueTemp(const std::string& dir, const std::string& name, MadeFile& made) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temp_host = JoinHost(
        dir, ".sysopkit-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp");
    Descriptor fd(OpenRetrying(temp_host, kCreateExclusiveFlags, 0600));
    if (fd.fd < 0) {
      if (errno != EEXIST) ThrowPathErrno(errno, "create", name, temp_host);
      continue;
    }
    made = MadeFile(std::move(temp_host));
    // The lock goes with the descriptor, so a kill lets go of it: a later
    // run's clean-up (leftover_temps.h) tells the writer gone by it.
    if (Sys().flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      // A file system without locks: the live process in the name alone
      // keeps the file.
      if (err != ENOLCK && err != EINVAL && err != EOPNOTSUPP) ThrowErrno(err, "create", name);
    }
    return fd;
  }
  ThrowDos(kErrAccessDenied, "create", name, "no free temporary name");
}

void CopyBytes(int in_fd, int out_fd, const std::string& in_name, const std::string& out_name) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    CheckBreak();
    ssize_t n = Sys().read(in_fd, block.data(), block.size());
    if (n < 0) {
      if (BreakOrRetry(errno)) continue;
      ThrowReadErrno(errno, "read", in_name);
    }
    if (n == 0) return;
    const int err = WriteAll(out_fd, std::string_view(block.data(), static_cast<std::size_t>(n)),
                             AtBreak::kRaise);
    if (err != 0) ThrowErrno(err, "write", out_name);
  }
}

// ---- The commit the services share ----

namespace {

// Refuses the commit when the replaced file is read-only (the owner write
// bit decides, as on DOS, also for root; it is read now, as the file stands
// when it would be replaced), and otherwise takes its owner and bits as they
// stand now for the copy.
void RefuseReadOnlyNow(NewCopy& copy, TextFile* out, const CommitWay& way) {
  struct stat now {};
  if (!copy.target_exists || stat(copy.target_host.c_str(), &now) != 0) return;
  if (!IsReadOnlyMode(now.st_mode)) {
    copy.target_stat.st_mode = now.st_mode;
    copy.target_stat.st_uid = now.st_uid;
    copy.target_stat.st_gid = now.st_gid;
    return;
  }
  if (!way.keeps_copy) RefuseReadOnly("replace", copy.name);
  if (out != nullptr && out->open) Close(*out);  // whole, its close seen
  Close(copy.lock);
  Keep(copy.temp);
  copy.active = false;
  ThrowDos(kErrAccessDenied, "replace", copy.name,
           std::string(kReadOnlyReason) + "; the new copy is in " + way.shown);
}

// Renames the whole, synced copy over the file, syncs the directory and
// releases the lock.
void TakeTheName(NewCopy& copy, TextFile* out, const CommitWay& way) {
  if (Sys().rename(copy.temp_host.c_str(), copy.target_host.c_str(), 0) != 0) {
    const int err = errno;
    if (way.keeps_copy) {
      Close(copy.lock);
      Keep(copy.temp);
      copy.active = false;
      throw DosError(DosCodeFromErrno(err), "replace", copy.name,
                     std::string(std::strerror(err)) + "; the new copy is in " + way.shown);
    }
    AbandonNewCopy(copy, out);
    ThrowPathErrno(err, "replace", copy.name, copy.target_host);
  }
  Keep(copy.temp);
  copy.active = false;
  // The new copy stands; a failure from here on is reported all the same.
  try {
    if (copy.options.sync && copy.options.sync_directory) {
      SyncDirectory(HostDirectoryOf(copy.target_host), copy.name);
    }
  } catch (...) {
    Close(copy.lock);
    throw;
  }
  if (const int err = Close(copy.lock); err != 0) ThrowErrno(err, "close", copy.name);
}

// The steps before the rename. The copy is out (a text file being written)
// or copy_fd (a file made by its name).
void StepsBeforeTheName(NewCopy& copy, TextFile* out, Descriptor* copy_fd, const CommitWay& way) {
  if (!copy.active) ThrowDos(kErrFileNotOpen, "replace", copy.name, "no rewrite in progress");
  try {
    if (out != nullptr) Flush(*out);
    const int fd = out != nullptr ? DescriptorOf(*out) : copy_fd->fd;
    // A copy kept for a read-only original stays the runner's, writable, so
    // that the next rewrite there removes it as a leftover: the original's
    // owner and bits go to it only once the original may be replaced.
    if (way.bits_at_commit) RefuseReadOnlyNow(copy, out, way);
    if (copy.target_exists) {
      GiveOwnerAndBits(fd, copy.target_stat, way.shown);
    } else if (Sys().fchmod(fd, NewFileMode()) != 0) {
      ThrowErrno(errno, "create", copy.name);
    }
    if (copy.options.sync && Sys().fsync(fd) != 0) ThrowErrno(errno, "flush", way.shown);
    if (out != nullptr) {
      Close(*out);
    } else if (const int err = Close(*copy_fd); err != 0) {
      ThrowErrno(err, "close", way.shown);
    }
    // Read again, as the original stands just before it is erased.
    RefuseReadOnlyNow(copy, out, way);
    // A Ctrl-Break pending now (one that came while the last bytes were
    // written or synced: a write to a file is not cut short) abandons the
    // new copy: the old file stays.
    CheckBreak();
  } catch (...) {
    AbandonNewCopy(copy, out);
    throw;
  }
}

void CommitSteps(NewCopy& copy, TextFile* out, Descriptor* copy_fd, const CommitWay& way) {
  StepsBeforeTheName(copy, out, copy_fd, way);
  TakeTheName(copy, out, way);
}

}  // namespace

void CommitNewCopy(NewCopy& copy, TextFile& out, const CommitWay& way) {
  CommitSteps(copy, &out, nullptr, way);
}

void CommitNewCopy(NewCopy& copy, Descriptor& fd, const CommitWay& way) {
  CommitSteps(copy, nullptr, &fd, way);
}

void FinishNewCopy(NewCopy& copy, TextFile& out, const CommitWay& way) {
  StepsBeforeTheName(copy, &out, nullptr, way);
  Close(copy.lock);
  copy.active = false;
}

void AbandonNewCopy(NewCopy& copy, TextFile* out) noexcept {
  if (out != nullptr) CloseUnwritten(*out);
  Remove(copy.temp);
  Close(copy.lock);
  copy.active = false;
}

}  // namespace sysopkit
