/*
 * Looks at, compares, opens, renames and erases files by host path, and turns refusals and errno
 * values into DosError. Opens, reads, links, renames and unlinks go through Sys(), which can be
 * replaced to make them fail, while the stat calls go straight to the host. Functions that only
 * look report a failure in their result; those that take an operation and a name raise it, with
 * both in the message. The read-only rule is tested before the host is asked to change a file,
 * since the host would let root through.
 */
#include "common/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/descriptor.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/host_dir.h"
#include "common/open_flags.h"
#include "common/sys_calls.h"

namespace sysopkit {

namespace {

// The lstat of an existing file, or DosError 2 or 3 for operation.
struct stat StatExisting(const std::string& host, const char* operation, const std::string& name) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) ThrowPathErrno(errno, operation, name, host);
  return st;
}

}  // namespace

namespace {

// The regular file at the host path opened for reading (never waiting for a
// FIFO); none when it is missing, is no regular file or cannot be opened.
Descriptor OpenRegularHost(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Descriptor();
  // O_NONBLOCK keeps the open from waiting even if the name becomes a FIFO after the look above.
  return Descriptor(Sys().open(host_path.c_str(), O_RDONLY | O_NONBLOCK | kOpenBaseFlags, 0));
}

// Reads up to size bytes, as many as there are before the end; -1 on a
// failure.
ssize_t ReadUpTo(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  // One read may give less than asked before the end, so the loop goes on until the block is full
  // or a read gives 0. The callers rely on this: a short count means the end of the file.
  while (got < size) {
    const ssize_t n = Sys().read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

constexpr std::size_t kCompareBlock = 65536;

}  // namespace

void RefuseUnwritableHost(const std::string& host_path, const std::string& operation,
                          const std::string& name) {
  struct stat st {};
  // A path that cannot be looked at passes here; the open in OpenForWritingHost then reports the
  // reason.
  if (stat(host_path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) ThrowDos(kErrAccessDenied, operation, name, std::strerror(EISDIR));
  if (IsReadOnlyMode(st.st_mode)) RefuseReadOnly(operation, name);
}

Descriptor OpenForWritingHost(const std::string& host_path, const std::string& operation,
                              const std::string& name, Missing missing) {
  // This must precede the open: O_TRUNC would empty a read-only file that root is allowed to open.
  RefuseUnwritableHost(host_path, operation, name);
  const int create = missing == Missing::kCreate ? O_CREAT : 0;
  Descriptor fd(Sys().open(host_path.c_str(),
                           O_WRONLY | create | O_TRUNC | O_NONBLOCK | kOpenBaseFlags, 0666));
  if (fd.fd < 0) {
    // Kept at once, as the stat below may overwrite errno.
    const int err = errno;
    struct stat st {};
    // An open for writing that does not wait gives ENXIO on a FIFO without a reader. A device can
    // give ENXIO too, so the stat tells the two apart.
    if (err == ENXIO && stat(host_path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      ThrowDos(kErrDriveNotReady, operation, name, "a FIFO that nobody reads");
    }
    ThrowPathErrno(err, operation, name, host_path);
  }
  // O_NONBLOCK served the open alone; left on, later writes to a full FIFO would fail with EAGAIN
  // instead of waiting.
  fcntl(fd.fd, F_SETFL, fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> ReadWholeFileHost(const std::string& host_path) {
  const Descriptor fd = OpenRegularHost(host_path);
  if (fd.fd < 0) return std::nullopt;
  std::string bytes;
  char block[kCompareBlock];
  for (;;) {
    const ssize_t n = ReadUpTo(fd.fd, block, sizeof block);
    if (n < 0) return std::nullopt;
    bytes.append(block, static_cast<std::size_t>(n));
    // A block not filled is the last: 70000 bytes come as 65536 and 4464. A file of exactly 65536
    // bytes takes a second round that reads 0.
    if (static_cast<std::size_t>(n) < sizeof block) return bytes;
  }
}

bool SameBytesHost(const std::string& host_a, const std::string& host_b) {
  const Descriptor a = OpenRegularHost(host_a);
  const Descriptor b = OpenRegularHost(host_b);
  if (a.fd < 0 || b.fd < 0) return false;
  std::vector<char> block_a(kCompareBlock), block_b(kCompareBlock);
  for (;;) {
    const ssize_t got_a = ReadUpTo(a.fd, block_a.data(), block_a.size());
    const ssize_t got_b = ReadUpTo(b.fd, block_b.data(), block_b.size());
    // Both blocks are filled unless a file ends, so different counts mean different lengths.
    if (got_a < 0 || got_a != got_b) return false;
    // Both files ended together without a difference; two empty files arrive here in the first
    // round.
    if (got_a == 0) return true;
    if (std::memcmp(block_a.data(), block_b.data(), static_cast<std::size_t>(got_a)) != 0)
      return false;
  }
}

// The bits of group and others do not count: 0466 is read-only, 0200 is not.
bool IsReadOnlyMode(unsigned mode) { return (mode & S_IWUSR) == 0; }

void RefuseReadOnly(const std::string& operation, const std::string& name) {
  ThrowDos(kErrAccessDenied, operation, name, kReadOnlyReason);
}

void RefuseExisting(const std::string& operation, const std::string& name) {
  ThrowDos(kErrAccessDenied, operation, name, "file exists");
}

void RefuseNotRegular(const std::string& operation, const std::string& name, unsigned mode) {
  ThrowDos(kErrAccessDenied, operation, name, NotRegularReason(mode));
}

bool RenameNoReplace(const std::string& old_host, const std::string& new_host) {
  if (Sys().rename(old_host.c_str(), new_host.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors say that such a rename is not on offer. Another one, such as EEXIST for a
  // name taken, is the answer itself and stays in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link cannot
  // replace either, and the old name goes once the new one stands.
  if (Sys().link(old_host.c_str(), new_host.c_str()) != 0) return false;
  if (Sys().unlink(old_host.c_str()) != 0) {
    // The new link is taken back so that the file has its old name alone again. That unlink may
    // change errno, so the first error is saved and restored.
    int err = errno;
    Sys().unlink(new_host.c_str());
    errno = err;
    return false;
  }
  return true;
}

// For modes already known not to be regular: a regular one would read "of an unknown kind".
std::string NotRegularReason(unsigned mode) {
  const char* kind = S_ISDIR(mode)    ? "a directory"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of an unknown kind";
  return std::string("not a regular file: it is ") + kind;
}

FileKindFound FileKindHost(const std::string& host_path, Links links) {
  struct stat st {};
  FileKindFound found;
  const int looked =
      links == Links::kFollow ? stat(host_path.c_str(), &st) : lstat(host_path.c_str(), &st);
  if (looked != 0) {
    // kind stays kMissing for every failure, also for a directory that may not be searched; error
    // tells the cases apart.
    found.error = errno;
    return found;
  }
  found.mode = st.st_mode;
  // kLink comes up only after lstat, as stat goes through the link.
  found.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kDirectory
               : S_ISLNK(st.st_mode) ? FileKind::kLink
                                     : FileKind::kOther;
  return found;
}

std::optional<FileId> FileIdHost(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return std::nullopt;
  // Inode numbers repeat from one file system to the next, so the device belongs to the identity.
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool IsSameFileHost(const std::string& host_a, const std::string& host_b) {
  const std::optional<FileId> a = FileIdHost(host_a);
  // Two missing paths are not the same file, and *a may be read only past this test.
  if (!a) return false;
  const std::optional<FileId> b = FileIdHost(host_b);
  return b && *a == *b;
}

bool IsReadOnlyHost(const std::string& host_path) {
  struct stat st {};
  return stat(host_path.c_str(), &st) == 0 && IsReadOnlyMode(st.st_mode);
}

void EraseFile(std::string_view name) { EraseFileHost(HostPath(name), name); }

void EraseFileHost(const std::string& host, std::string_view name) {
  std::string file(name);
  struct stat st = StatExisting(host, "erase", file);
  // A link is erased itself; anything else but a regular file stays.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) RefuseNotRegular("erase", file, st.st_mode);
  // This look follows links: a link to a read-only file is refused as well, while a dangling one
  // can be erased.
  if (IsReadOnlyHost(host)) RefuseReadOnly("erase", file);
  if (Sys().unlink(host.c_str()) != 0) ThrowPathErrno(errno, "erase", file, host);
}

namespace {

// Fills the stamp for a path and for a descriptor alike, so that one of each can be compared.
FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  stamp.size = st.st_size;
  stamp.changed_sec = st.st_mtim.tv_sec;
  stamp.changed_nsec = st.st_mtim.tv_nsec;
  stamp.status_sec = st.st_ctim.tv_sec;
  stamp.status_nsec = st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

std::optional<FileStamp> FileStampHost(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return std::nullopt;
  return StampOf(st);
}

std::optional<FileStamp> FileStampOfDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return StampOf(st);
}

bool IsUnchangedSince(const FileStamp& then, const FileStamp& now) {
  return now.id == then.id && now.size == then.size && now.changed_sec == then.changed_sec &&
         now.changed_nsec == then.changed_nsec && now.status_sec == then.status_sec &&
         now.status_nsec == then.status_nsec;
}

std::vector<std::string> DirectoryNamesHost(const std::string& host_dir, const char* operation,
                                            const std::string& name) {
  DirectoryRead read = ReadHostDirectory(host_dir);
  // A directory that is missing, or is no directory, is a path not found.
  if (IsMissingDirectoryError(read.error))
    ThrowDos(kErrPathNotFound, operation, name, std::strerror(read.error));
  // The names are handed on only when error is 0, so a listing broken off part way never passes
  // for a whole one.
  if (read.error != 0) ThrowReadErrno(read.error, operation, name);
  // A member of a local object would be copied on return without the move.
  return std::move(read.names);
}

}  // namespace sysopkit
