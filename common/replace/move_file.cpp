#include "common/replace/move_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_id.h"
#include "common/files/file_policy.h"
#include "common/host/host_dir.h"
#include "common/replace/rewrite_rule.h"
#include "common/host/sys_calls.h"

namespace sysopkit {
namespace {

// Refuses, for a move that replaces, what may not be replaced at new_host:
// a directory, device, FIFO or socket, a symbolic link and a read-only file
// (all 5). Gives whether a regular file stands there to be replaced.
bool CheckReplaceable(const std::string& new_host, const std::string& new_file,
                      const char* operation) {
  struct stat there {};
  if (lstat(new_host.c_str(), &there) != 0) return false;
  if (S_ISLNK(there.st_mode)) {
    ThrowDos(kErrAccessDenied, operation, new_file,
             "refused: a symbolic link of that name, which nothing replaces");
  }
  if (!S_ISREG(there.st_mode)) RefuseNotRegular(operation, new_file, there.st_mode);
  if (IsReadOnlyMode(there.st_mode)) RefuseReadOnly(operation, new_file);
  return true;
}

// For a move that replaces: refuses what may not be replaced at new_host
// (CheckReplaceable), and gives whether what stands there is the file
// old_host itself by another name (a hard link, or the file a link at
// old_host leads to), which a rename over it would leave in place, or turn
// into a link that leads to nothing.
bool IsItselfThere(const std::string& old_host, const std::string& new_host,
                   const std::string& new_file, const char* operation) {
  if (!CheckReplaceable(new_host, new_file, operation)) return false;
  const std::optional<FileId> old_id = FileIdHost(old_host);
  return old_id && old_id == FileIdHost(new_host);
}

// Puts from_host in place under new_host: over a file that stands there
// when the rules replace (what stands there checked again first), never
// over one otherwise.
void TakeNewName(const std::string& from_host, const std::string& new_host,
                 const std::string& new_file, const MoveRules& rules) {
  if (rules.replace_existing) {
    CheckReplaceable(new_host, new_file, rules.operation);
    if (Sys().rename(from_host.c_str(), new_host.c_str(), 0) == 0) return;
  } else if (RenameNoReplace(from_host, new_host)) {
    return;
  }
  if (errno == EEXIST) RefuseExisting(rules.operation, new_file);
  ThrowPathErrno(errno, rules.operation, new_file, new_host);
}

// Copies the regular file old_host into a fresh temporary file beside
// new_host, synced, and puts it in place under new_host (TakeNewName); then
// erases old_host. The copy goes on any failure before that.
void CopyAcross(const std::string& old_host, const std::string& new_host,
                const std::string& old_file, const std::string& new_file, const MoveRules& rules) {
  const char* operation = rules.operation;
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
  TakeNewName(temp.host, new_host, new_file, rules);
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
  // A name nothing has takes the file by the rename that never replaces,
  // with no look first; one that is taken is looked at, then replaced.
  bool renamed = RenameNoReplace(old_host, new_host);
  if (!renamed && errno == EEXIST && rules.replace_existing) {
    if (IsItselfThere(old_host, new_host, new_file, operation)) return Moved::kSameFileStays;
    renamed = Sys().rename(old_host.c_str(), new_host.c_str(), 0) == 0;
  }
  if (renamed) return Moved::kMoved;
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
  if (rules.replace_existing) {
    if (IsItselfThere(old_host, new_host, new_file, operation)) return Moved::kSameFileStays;
  } else if (struct stat there{}; lstat(new_host.c_str(), &there) == 0) {
    RefuseExisting(operation, new_file);
  }
  CopyAcross(old_host, new_host, old_file, new_file, rules);
  SyncDirectory(HostDirectoryOf(old_host), old_file);
  return Moved::kMoved;
}

bool RenameNoReplace(const std::string& old_host, const std::string& new_host) {
  if (Sys().rename(old_host.c_str(), new_host.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link cannot
  // replace either, and the old name goes once the new one stands.
  if (Sys().link(old_host.c_str(), new_host.c_str()) != 0) return false;
  if (Sys().unlink(old_host.c_str()) != 0) {
    int err = errno;
    Sys().unlink(new_host.c_str());
    errno = err;
    return false;
  }
  return true;
}

}  // namespace sysopkit
