#include "common/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/descriptor.h"
#include "common/dos_error.h"
#include "common/dos_name.h"

namespace sysopkit {

namespace {

constexpr const char* kReadOnlyReason = "read-only file";

// The lstat of an existing file, or DosError 2 or 3 for operation.
struct stat StatExisting(const std::string& host, const char* operation, const std::string& name) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) ThrowPathErrno(errno, operation, name, host);
  return st;
}

// rename() that never replaces new_host; false with errno set when it fails.
bool RenameNoReplace(const std::string& old_host, const std::string& new_host) {
  if (renameat2(AT_FDCWD, old_host.c_str(), AT_FDCWD, new_host.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link cannot
  // replace either, and the old name goes once the new one stands.
  if (link(old_host.c_str(), new_host.c_str()) != 0) return false;
  if (unlink(old_host.c_str()) != 0) {
    int err = errno;
    unlink(new_host.c_str());
    errno = err;
    return false;
  }
  return true;
}

void SyncPath(const std::string& host, int flags, const char* operation, const std::string& name) {
  Descriptor fd(open(host.c_str(), flags | O_CLOEXEC));
  if (fd.fd < 0) ThrowPathErrno(errno, operation, name, host);
  int rc = fsync(fd.fd);
  int err = errno;
  Close(fd);
  // Some file systems cannot sync a directory; the rename stands regardless.
  if (rc != 0 && !((flags & O_DIRECTORY) != 0 && err == EINVAL)) ThrowErrno(err, operation, name);
}

}  // namespace

bool IsReadOnlyHost(const std::string& host_path) {
  struct stat st {};
  return stat(host_path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

std::string FollowSymlink(std::string_view name) {
  const std::string host = HostPath(name);
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::string(name);
  char* real = realpath(host.c_str(), nullptr);
  if (real == nullptr) return std::string(name);
  std::string target(real);
  std::free(real);
  return target;
}

void EraseFile(std::string_view name) {
  std::string file(name);
  std::string host = HostPath(name);
  struct stat st = StatExisting(host, "erase", file);
  if (S_ISDIR(st.st_mode)) ThrowDos(kErrAccessDenied, "erase", file, std::strerror(EISDIR));
  if (IsReadOnlyHost(host)) ThrowDos(kErrAccessDenied, "erase", file, kReadOnlyReason);
  if (unlink(host.c_str()) != 0) ThrowPathErrno(errno, "erase", file, host);
}

void RenameFile(std::string_view old_name, std::string_view new_name) {
  std::string old_file(old_name);
  std::string new_file(new_name);
  std::string old_host = HostPath(old_name);
  std::string new_host = HostPath(new_name);
  StatExisting(old_host, "rename", old_file);
  if (IsReadOnlyHost(old_host)) ThrowDos(kErrAccessDenied, "rename", old_file, kReadOnlyReason);
  if (!RenameNoReplace(old_host, new_host)) {
    int err = errno;
    if (err == EEXIST) ThrowDos(kErrAccessDenied, "rename", new_file, "file exists");
    ThrowPathErrno(err, "rename", new_file, new_host);
  }
}

void ReplaceFile(std::string_view temp_name, std::string_view target_name) {
  std::string temp_file(temp_name);
  std::string target_file(target_name);
  std::string temp_host = HostPath(temp_name);
  std::string target_host = HostPath(target_name);
  struct stat temp_st = StatExisting(temp_host, "replace", temp_file);
  if (S_ISDIR(temp_st.st_mode)) ThrowDos(kErrAccessDenied, "replace", temp_file, std::strerror(EISDIR));
  struct stat target_st {};
  bool target_exists = stat(target_host.c_str(), &target_st) == 0;
  if (target_exists) {
    if (S_ISDIR(target_st.st_mode)) {
      ThrowDos(kErrAccessDenied, "replace", target_file, std::strerror(EISDIR));
    }
    if ((target_st.st_mode & S_IWUSR) == 0) {
      ThrowDos(kErrAccessDenied, "replace", target_file, kReadOnlyReason);
    }
  }
  SyncPath(temp_host, O_RDONLY, "replace", temp_file);
  // Root rewriting a sysop's file must not leave it owned by root. Only root
  // can give a file away; for anyone else the new copy is theirs already.
  if (target_exists && geteuid() == 0 &&
      (temp_st.st_uid != target_st.st_uid || temp_st.st_gid != target_st.st_gid) &&
      chown(temp_host.c_str(), target_st.st_uid, target_st.st_gid) != 0) {
    ThrowErrno(errno, "replace", temp_file);
  }
  if (target_exists && chmod(temp_host.c_str(), target_st.st_mode & 07777) != 0) {
    ThrowErrno(errno, "replace", temp_file);
  }
  if (rename(temp_host.c_str(), target_host.c_str()) != 0) {
    ThrowPathErrno(errno, "replace", target_file, target_host);
  }
  SyncPath(HostDirectoryOf(target_host), O_RDONLY | O_DIRECTORY, "replace", target_file);
}

}  // namespace sysopkit
