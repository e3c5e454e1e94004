#include "common/rewrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

#include "common/bounded_string.h"
#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"
#include "common/host_dir.h"
#include "common/open_flags.h"
#include "common/sys_calls.h"

namespace sysopkit {
namespace {

// Takes the lock that keeps two rewrites in place out of one directory.
Descriptor LockDirectory(const std::string& dir, const std::string& name) {
  Descriptor fd(OpenRetrying(dir, O_RDONLY | O_DIRECTORY));
  if (fd.fd < 0) ThrowPathErrno(errno, "open", name, JoinHost(dir, "x"));
  if (Sys().flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    Close(fd);
    if (err == EWOULDBLOCK) {
      ThrowDos(kErrAccessDenied, "rewrite", name, "another run is at work in this directory");
    }
    // A file system without locks (some network ones) is rewritten unlocked.
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return Descriptor();
    ThrowErrno(err, "lock the directory of", name);
  }
  return fd;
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
// of that name is refused.
void ClearLeftover(const std::string& temp_host, const std::string& temp_shown) {
  struct stat temp_st {};
  if (lstat(temp_host.c_str(), &temp_st) != 0) return;
  if (S_ISDIR(temp_st.st_mode)) RefuseNotRegular("create", temp_shown, temp_st.st_mode);
  if (S_ISREG(temp_st.st_mode) && IsReadOnlyMode(temp_st.st_mode)) {
    RefuseReadOnly("create", temp_shown);
  }
  if (Sys().unlink(temp_host.c_str()) != 0 && errno != ENOENT) {
    ThrowErrno(errno, "create", temp_shown);
  }
}

// The temporary file as messages show it: as the program named the file,
// when no link led elsewhere.
std::string TempShown(const std::string& host_path, const std::string& target_host,
                      std::string_view name, std::string_view temp_name,
                      const std::string& temp_host) {
  return target_host == host_path ? DirPart(name) + std::string(temp_name) : temp_host;
}

// Looks at the file to rewrite: where a link leads, and that it is a
// regular file there.
void FindTarget(Rewrite& rewrite, const std::string& host_path, std::string_view name,
                const RewriteOptions& options) {
  rewrite.name = std::string(name);
  rewrite.options = options;
  rewrite.target_host = FollowLink(host_path);
  struct stat st {};
  if (stat(rewrite.target_host.c_str(), &st) != 0) {
    ThrowPathErrno(errno, "open", rewrite.name, rewrite.target_host);
  }
  if (!S_ISREG(st.st_mode)) RefuseNotRegular("open", rewrite.name, st.st_mode);
  rewrite.target_stat = st;
}

// Opens the original as `in` and makes the temporary file afresh as `out`.
void OpenInAndOut(Rewrite& rewrite, const std::string& temp_shown) {
  rewrite.active = true;  // from here on, the destructor cleans up
  struct stat st {};
  Descriptor in = OpenRegularForReading(rewrite.target_host, rewrite.name, st);
  rewrite.target_stat = st;
  rewrite.target_exists = true;
  rewrite.in =
      TextFileOnDescriptor(std::move(in), rewrite.name, rewrite.target_host, FileMode::kRead);

  ClearLeftover(rewrite.temp_host, temp_shown);
  Descriptor out(OpenRetrying(rewrite.temp_host, kCreateExclusiveFlags, 0600));
  if (out.fd < 0) ThrowPathErrno(errno, "create", temp_shown, rewrite.temp_host);
  rewrite.temp = MadeFile(rewrite.temp_host);
  rewrite.out =
      TextFileOnDescriptor(std::move(out), temp_shown, rewrite.temp_host, FileMode::kWrite);
  SetWriteBehind(rewrite.out, rewrite.options.sync);
}

// Refuses the commit when the original is read-only (the owner write bit
// decides, as on DOS, also for root; it is read now, as the original stands
// when it would be erased), and otherwise takes its owner and bits as they
// stand now for the copy. keeps_copy, when not empty, names the temporary
// file that then keeps the whole new copy.
void RefuseReadOnlyNow(Rewrite& rewrite, const std::string& keeps_copy) {
  struct stat now {};
  if (!rewrite.target_exists || stat(rewrite.target_host.c_str(), &now) != 0) return;
  if (!IsReadOnlyMode(now.st_mode)) {
    rewrite.target_stat.st_mode = now.st_mode;
    rewrite.target_stat.st_uid = now.st_uid;
    rewrite.target_stat.st_gid = now.st_gid;
    return;
  }
  if (keeps_copy.empty()) RefuseReadOnly("replace", rewrite.name);
  if (rewrite.out.open) Close(rewrite.out);  // whole, its close seen
  Close(rewrite.lock);
  Keep(rewrite.temp);
  rewrite.active = false;
  ThrowDos(kErrAccessDenied, "replace", rewrite.name,
           std::string(kReadOnlyReason) + "; the new copy is in " + keeps_copy);
}

// Renames the whole, synced copy over the file, syncs the directory and
// releases the lock. keeps_copy as for RefuseReadOnlyNow, for a rename that
// fails.
void TakeTheName(Rewrite& rewrite, const std::string& keeps_copy) {
  if (Sys().rename(rewrite.temp_host.c_str(), rewrite.target_host.c_str(), 0) != 0) {
    const int err = errno;
    if (!keeps_copy.empty()) {
      Close(rewrite.lock);
      Keep(rewrite.temp);
      rewrite.active = false;
      throw DosError(DosCodeFromErrno(err), "replace", rewrite.name,
                     std::string(std::strerror(err)) + "; the new copy is in " + keeps_copy);
    }
    AbandonRewrite(rewrite);
    ThrowPathErrno(err, "replace", rewrite.name, rewrite.target_host);
  }
  Keep(rewrite.temp);
  rewrite.active = false;
  // The new copy stands; a failure from here on is reported all the same.
  try {
    if (rewrite.options.sync && rewrite.options.sync_directory) {
      SyncDirectory(HostDirectoryOf(rewrite.target_host), rewrite.name);
    }
  } catch (...) {
    Close(rewrite.lock);
    throw;
  }
  if (const int err = Close(rewrite.lock); err != 0) ThrowErrno(err, "close", rewrite.name);
}

}  // namespace

Rewrite::~Rewrite() { AbandonRewrite(*this); }

Rewrite BeginRewrite(std::string_view name, std::string_view temp_name,
                     const RewriteOptions& options) {
  if (name.empty()) ThrowDos(kErrFileNotFound, "open", "", "no file name given");
  return BeginRewriteHost(HostPath(name), name, temp_name, options);
}

Rewrite BeginRewriteHost(const std::string& host_path, std::string_view name,
                         std::string_view temp_name, const RewriteOptions& options) {
  Rewrite rewrite;
  FindTarget(rewrite, host_path, name, options);
  const std::string dir = HostDirectoryOf(rewrite.target_host);
  rewrite.temp_host = HostPathIn(dir, temp_name);
  RefuseTempItself(host_path, rewrite.target_host, &rewrite.target_stat, rewrite.temp_host,
                   temp_name, rewrite.name);
  rewrite.lock = LockDirectory(dir, rewrite.name);
  OpenInAndOut(rewrite,
               TempShown(host_path, rewrite.target_host, name, temp_name, rewrite.temp_host));
  return rewrite;
}

void CommitRewrite(Rewrite& rewrite) {
  if (!rewrite.active) ThrowDos(kErrFileNotOpen, "replace", rewrite.name, "no rewrite in progress");
  const std::string copy_name = rewrite.out.name;
  try {
    Close(rewrite.in);
    Flush(rewrite.out);
    // A copy kept for a read-only original stays the runner's, writable, so
    // that the next rewrite there removes it as a leftover: the original's
    // owner and bits go to it only once the original may be replaced.
    RefuseReadOnlyNow(rewrite, copy_name);
    GiveOwnerAndBits(DescriptorOf(rewrite.out), rewrite.target_stat, copy_name);
    if (rewrite.options.sync && Sys().fsync(DescriptorOf(rewrite.out)) != 0) {
      ThrowErrno(errno, "flush", copy_name);
    }
    Close(rewrite.out);
    // Read again, as the original stands just before it is erased; bits
    // given already were writable ones.
    RefuseReadOnlyNow(rewrite, copy_name);
    // A Ctrl-Break pending now (one that came while the last bytes were
    // written or synced: a write to a file is not cut short) abandons the
    // new copy: the old file stays.
    CheckBreak();
  } catch (...) {
    AbandonRewrite(rewrite);
    throw;
  }
  TakeTheName(rewrite, copy_name);
}

void AbandonRewrite(Rewrite& rewrite) noexcept {
  CloseUnwritten(rewrite.out);
  CloseUnwritten(rewrite.in);
  Remove(rewrite.temp);
  Close(rewrite.lock);
  rewrite.active = false;
}

void LeaveRewrite(Rewrite& rewrite) noexcept {
  { TextFile closed = std::move(rewrite.out); }  // written out as far as it goes
  Keep(rewrite.temp);
  AbandonRewrite(rewrite);
}

// ---- Many rewrites in place in one pass ----

RewritePass BeginRewritePass(std::string_view temp_name) {
  RewritePass pass;
  pass.temp_name = std::string(temp_name);
  return pass;
}

Rewrite BeginRewriteInPass(RewritePass& pass, const std::string& host_path, std::string_view name) {
  Rewrite rewrite;
  FindTarget(rewrite, host_path, name, {.sync_directory = false});
  const std::string dir = HostDirectoryOf(rewrite.target_host);
  const std::string exact_temp = JoinHost(dir, pass.temp_name);
  RefuseTempItself(host_path, rewrite.target_host, &rewrite.target_stat, exact_temp, pass.temp_name,
                   rewrite.name);
  const std::string temp_shown =
      TempShown(host_path, rewrite.target_host, name, pass.temp_name, exact_temp);
  RewritePass::Place* place = nullptr;
  for (RewritePass::Place& met : pass.places) {
    if (met.dir == dir) place = &met;
  }
  if (place == nullptr) {
    // The first file of this directory: its lock, then every leftover of
    // the temporary name, in any case, cleared once for the pass.
    RewritePass::Place met;
    met.dir = dir;
    met.shown = rewrite.name;
    met.temp_host = exact_temp;
    met.lock = LockDirectory(dir, rewrite.name);
    const DirectoryRead read = ReadHostDirectory(dir);
    if (read.error != 0 && !IsMissingDirectoryError(read.error)) {
      ThrowReadErrno(read.error, "search", temp_shown);
    }
    const std::string upper_temp = UpperCase(pass.temp_name);
    for (const std::string& entry_name : read.names) {
      if (UpperCase(entry_name) == upper_temp) ClearLeftover(JoinHost(dir, entry_name), temp_shown);
    }
    pass.places.push_back(std::move(met));
    place = &pass.places.back();
  }
  rewrite.temp_host = place->temp_host;
  OpenInAndOut(rewrite, temp_shown);
  return rewrite;
}

RewritePass::~RewritePass() {
  try {
    EndRewritePass(*this);
  } catch (...) {
    // What stopped the pass is the failure to report.
  }
}

void EndRewritePass(RewritePass& pass) {
  if (pass.synced) return;
  pass.synced = true;
  std::vector<RewritePass::Place> places = std::move(pass.places);
  pass.places.clear();
  for (RewritePass::Place& place : places) {
    SyncDirectory(place.dir, place.shown);
    if (const int err = Close(place.lock); err != 0) ThrowErrno(err, "close", place.shown);
  }
}

// ---- The archiver's copy ----

Rewrite BeginRewriteByNameHost(const std::string& host_path, std::string_view name,
                               std::string_view temp_name) {
  Rewrite rewrite;
  rewrite.name = std::string(name);
  rewrite.target_host = FollowLink(host_path);
  if (stat(rewrite.target_host.c_str(), &rewrite.target_stat) == 0) {
    if (!S_ISREG(rewrite.target_stat.st_mode)) {
      RefuseNotRegular("open", rewrite.name, rewrite.target_stat.st_mode);
    }
    // The outside program replaces the file by name: a read-only one is
    // refused before it starts, also for root.
    if (IsReadOnlyMode(rewrite.target_stat.st_mode)) RefuseReadOnly("rewrite", rewrite.name);
    rewrite.target_exists = true;
  } else if (errno != ENOENT) {
    ThrowPathErrno(errno, "open", rewrite.name, rewrite.target_host);
  }
  const std::string dir = HostDirectoryOf(rewrite.target_host);
  rewrite.temp_host = HostPathIn(dir, temp_name);
  RefuseTempItself(host_path, rewrite.target_host,
                   rewrite.target_exists ? &rewrite.target_stat : nullptr, rewrite.temp_host,
                   temp_name, rewrite.name);
  rewrite.lock = LockDirectory(dir, rewrite.name);
  rewrite.active = true;  // from here on, the destructor cleans up

  ClearLeftover(rewrite.temp_host, rewrite.temp_host);
  Descriptor out(OpenRetrying(rewrite.temp_host, kCreateExclusiveFlags, 0600));
  if (out.fd < 0) ThrowPathErrno(errno, "create", rewrite.temp_host, rewrite.temp_host);
  // Whatever the program leaves at the name is removed on a failure.
  rewrite.temp = MadeFile(rewrite.temp_host);
  if (rewrite.target_exists) {
    struct stat st {};
    Descriptor in = OpenRegularForReading(rewrite.target_host, rewrite.name, st);
    rewrite.target_stat = st;
    CopyBytes(in.fd, out.fd, rewrite.name, rewrite.temp_host);
    if (const int err = Close(in); err != 0) ThrowErrno(err, "close", rewrite.name);
  }
  if (const int err = Close(out); err != 0) ThrowErrno(err, "close", rewrite.temp_host);
  return rewrite;
}

void CommitRewriteByName(Rewrite& rewrite) {
  if (!rewrite.active) ThrowDos(kErrFileNotOpen, "replace", rewrite.name, "no rewrite in progress");
  // The copy is opened again by its name: the program may have put a new
  // file there.
  const std::string& copy_name = rewrite.temp_host;
  try {
    struct stat made {};
    Descriptor copy = OpenRegularForReading(copy_name, copy_name, made);
    RefuseReadOnlyNow(rewrite, "");
    if (rewrite.target_exists) {
      GiveOwnerAndBits(copy.fd, rewrite.target_stat, copy_name);
    } else if (Sys().fchmod(copy.fd, NewFileMode()) != 0) {
      ThrowErrno(errno, "create", rewrite.name);
    }
    if (rewrite.options.sync && Sys().fsync(copy.fd) != 0) ThrowErrno(errno, "flush", copy_name);
    if (const int err = Close(copy); err != 0) ThrowErrno(err, "close", copy_name);
    RefuseReadOnlyNow(rewrite, "");
    CheckBreak();
  } catch (...) {
    AbandonRewrite(rewrite);
    throw;
  }
  TakeTheName(rewrite, "");
}

// ---- Names and directories ----

void SyncDirectoryOfHost(const std::string& host_path, std::string_view name) {
  SyncDirectory(HostDirectoryOf(host_path), std::string(name));
}

bool LeadsToName(const std::string& host_path, std::string_view bare_name) {
  const std::string upper = UpperCase(bare_name);
  if (UpperCase(HostBareOf(host_path)) == upper) return true;
  return UpperCase(HostBareOf(FollowLink(host_path))) == upper;
}

Descriptor LockDirectoryHost(const std::string& host_dir, std::string_view name) {
  return LockDirectory(host_dir, std::string(name));
}

}  // namespace sysopkit
