#include "common/move_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"
#include "common/host_dir.h"
#include "common/rewrite_rule.h"
#include "common/sys_calls.h"

namespace sysopkit {
namespace {

// Copies the regular file old_host into a fresh temporary file beside
// new_host, synced, and puts it in place under new_host without replacing
// anything; then erases old_host. The copy goes on any failure before that.
void CopyAcross(const std::string& old_host, const std::string& new_host,
                const std::string& old_file, const std::string& new_file, const char* operation) {
  struct stat st {};
  Descriptor in = OpenRegularForReading(old_host, old_file, st);
  MadeFile temp;
  {
    Descriptor out = CreateUniqueTemp(HostDirectoryOf(new_host), new_file, temp);
    CopyBytes(in.fd, out.fd, old_file, new_file);
    GiveOwnerAndBits(out.fd, st, new_file);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (Sys().futimens(out.fd, times) != 0) ThrowErrno(errno, operation, new_file);
    if (Sys().fsync(out.fd) != 0) ThrowErrno(errno, "flush", new_file);
    if (const int err = Close(out); err != 0) ThrowErrno(err, "close", new_file);
  }
  if (!RenameNoReplace(temp.host, new_host)) {
    if (errno == EEXIST) RefuseExisting(operation, new_file);
    ThrowPathErrno(errno, operation, new_file, new_host);
  }
  Keep(temp);
  SyncDirectory(HostDirectoryOf(new_host), new_file);
  if (const int err = Close(in); err != 0) ThrowErrno(err, "close", old_file);
  if (Sys().unlink(old_host.c_str()) != 0) {
    int err = errno;
    throw DosError(DosCodeFromErrno(err), "erase", old_file,
                   std::string(std::strerror(err)) + "; the file is also in " + new_file);
  }
}

}  // namespace

Moved MoveFile(std::string_view old_name, std::string_view new_name, const MoveRules& rules) {
  return MoveFileHost(HostPath(old_name), HostPath(new_name), old_name, new_name, rules);
}

Moved MoveFileHost(const std::string& old_host, const std::string& new_host,
                   std::string_view old_name, std::string_view new_name, const MoveRules& rules) {
  const std::string old_file(old_name);
  const std::string new_file(new_name);
  const char* operation = rules.operation;
  struct stat st {};
  if (lstat(old_host.c_str(), &st) != 0) ThrowPathErrno(errno, operation, old_file, old_host);
  const bool is_link = S_ISLNK(st.st_mode);
  if (!S_ISREG(st.st_mode) && !is_link) {
    if (rules.not_regular_stays) return Moved::kNotRegularStays;
    RefuseNotRegular(operation, old_file, st.st_mode);
  }
  // A regular file's own mode is at hand; a link's is that of its file.
  if (is_link ? IsReadOnlyHost(old_host) : IsReadOnlyMode(st.st_mode)) {
    RefuseReadOnly(operation, old_file);
  }
  if (RenameNoReplace(old_host, new_host)) return Moved::kMoved;
  const int err = errno;
  if (err == EEXIST) RefuseExisting(operation, new_file);
  if (err == ENOENT && lstat(old_host.c_str(), &st) != 0) {
    ThrowPathErrno(err, operation, old_file, old_host);  // gone meanwhile
  }
  // EXDEV: another file system, or the same device under two mounts (a
  // bind mount).
  if (err != EXDEV || !rules.across_file_systems) {
    ThrowPathErrno(err, operation, new_file, new_host);
  }
  if (is_link) return Moved::kLinkStays;
  struct stat there {};
  if (lstat(new_host.c_str(), &there) == 0) RefuseExisting(operation, new_file);
  CopyAcross(old_host, new_host, old_file, new_file, operation);
  SyncDirectory(HostDirectoryOf(old_host), old_file);
  return Moved::kMoved;
}

}  // namespace sysopkit
