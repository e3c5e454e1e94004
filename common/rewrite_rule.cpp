/*
 * Supplies the steps for replacing a file through a temporary copy: finding where a link leads,
 * opening the source, making and locking the temporary file, copying bytes, passing on owner and
 * mode, and syncing the directory. CreateUniqueTemp hands its file to a MadeFile, whose destructor
 * unlinks it unless Keep came first, so a throw on the way cleans up. Failures are raised as
 * errors that carry the caller's name for the file.
 */
#include "common/rewrite_rule.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/host_dir.h"
#include "common/open_flags.h"
#include "common/sys_calls.h"
#include "common/text_file.h"

namespace sysopkit {
namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

// The links followed at most, as the kernel follows them.
constexpr int kMaxLinkHops = 40;

}  // namespace

MadeFile::MadeFile(MadeFile&& other) noexcept
    : host(std::exchange(other.host, {})), only_while(other.only_while) {}

// The file held before is unlinked first; the source is left empty, so one object at a time owns
// the name.
MadeFile& MadeFile::operator=(MadeFile&& other) noexcept {
  if (this != &other) {
    Remove(*this);
    host = std::exchange(other.host, {});
    only_while = other.only_while;
  }
  return *this;
}

MadeFile::~MadeFile() { Remove(*this); }

// With only_while set, the name is unlinked just if it still leads to the same device and inode,
// so a file that another program put there stays. The host is cleared either way, and a second
// call does nothing.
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

// dir must not be empty, as back() reads its last character.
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
    // A full buffer may hold a cut-off target, so the link's own path is given back instead.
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
  // Should a FIFO take the name after the stat, O_NONBLOCK keeps the open from waiting for a
  // writer, and the check on the descriptor refuses it.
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
  // EINVAL is passed over, as some file systems cannot sync a directory. Another fsync error, such
  // as EIO, is reported ahead of one from the close.
  const int rc = Sys().fsync(fd.fd);
  const int err = errno;
  const int close_err = Close(fd);
  if (close_err != 0 && (rc == 0 || err == EINVAL)) ThrowErrno(close_err, "sync", name);
  if (rc != 0 && err != EINVAL) ThrowErrno(err, "sync", name);
}

mode_t NewFileMode() {
  // The mask can be read only by setting it, so it is 0 for a moment in the whole process. A mask
  // of 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void GiveOwnerAndBits(int fd, const struct stat& original, const std::string& name) {
  // The owner comes first, since a chown can clear set-user-ID bits that the fchmod then puts
  // back. EPERM is accepted when not root, and the file keeps its maker as owner.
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
    // Handed over before the lock is tried, so that a throw below still leaves made to unlink the
    // file.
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

}  // namespace sysopkit
