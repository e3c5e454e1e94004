#include "common/replace/rewrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

#include "common/host/bounded_string.h"
#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_policy.h"
#include "common/host/host_dir.h"
#include "common/files/open_flags.h"
#include "common/host/sys_calls.h"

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
void FindTarget(NewCopy& copy, const std::string& host_path, std::string_view name,
                const RewriteOptions& options) {
  copy.name = std::string(name);
  copy.options = options;
  copy.target_host = FollowLink(host_path);
  struct stat st {};
  if (stat(copy.target_host.c_str(), &st) != 0) {
    ThrowPathErrno(errno, "open", copy.name, copy.target_host);
  }
  if (!S_ISREG(st.st_mode)) RefuseNotRegular("open", copy.name, st.st_mode);
  copy.target_stat = st;
}

// Opens the original as in and makes the temporary file afresh as out.
void OpenInAndOut(NewCopy& copy, TextFile& in, TextFile& out, const std::string& temp_shown) {
  copy.active = true;  // from here on, the destructor cleans up
  struct stat st {};
  Descriptor original = OpenRegularForReading(copy.target_host, copy.name, st);
  copy.target_stat = st;
  copy.target_exists = true;
  in = TextFileOnDescriptor(std::move(original), copy.name, copy.target_host, FileMode::kRead);

  ClearLeftover(copy.temp_host, temp_shown);
  Descriptor made(OpenRetrying(copy.temp_host, kCreateExclusiveFlags, 0600));
  if (made.fd < 0) ThrowPathErrno(errno, "create", temp_shown, copy.temp_host);
  copy.temp = MadeFile(copy.temp_host);
  out = TextFileOnDescriptor(std::move(made), temp_shown, copy.temp_host, FileMode::kWrite);
  SetWriteBehind(out, copy.options.sync);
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
  NewCopy& copy = rewrite.copy_;
  FindTarget(copy, host_path, name, options);
  const std::string dir = HostDirectoryOf(copy.target_host);
  copy.temp_host = HostPathIn(dir, temp_name);
  RefuseTempItself(host_path, copy.target_host, &copy.target_stat, copy.temp_host, temp_name,
                   copy.name);
  copy.lock = LockDirectory(dir, copy.name);
  OpenInAndOut(copy, rewrite.in_, rewrite.out_,
               TempShown(host_path, copy.target_host, name, temp_name, copy.temp_host));
  return rewrite;
}

void CommitRewrite(Rewrite& rewrite) {
  if (rewrite.copy_.active) {
    try {
      Close(rewrite.in_);
    } catch (...) {
      AbandonRewrite(rewrite);
      throw;
    }
  }
  CommitNewCopy(rewrite.copy_, rewrite.out_,
                {.shown = rewrite.out_.name, .bits_at_commit = true, .keeps_copy = true});
}

void AbandonRewrite(Rewrite& rewrite) noexcept {
  CloseUnwritten(rewrite.in_);
  AbandonNewCopy(rewrite.copy_, &rewrite.out_);
}

void LeaveRewrite(Rewrite& rewrite) noexcept {
  { TextFile closed = std::move(rewrite.out_); }  // written out as far as it goes
  Keep(rewrite.copy_.temp);
  AbandonRewrite(rewrite);
}

// ---- Many rewrites in place in one pass ----

RewritePass BeginRewritePass(std::string_view temp_name) {
  RewritePass pass;
  pass.temp_name_ = std::string(temp_name);
  return pass;
}

Rewrite BeginRewriteInPass(RewritePass& pass, const std::string& host_path, std::string_view name) {
  Rewrite rewrite;
  NewCopy& copy = rewrite.copy_;
  FindTarget(copy, host_path, name, {.sync_directory = false});
  const std::string dir = HostDirectoryOf(copy.target_host);
  const std::string exact_temp = JoinHost(dir, pass.temp_name_);
  RefuseTempItself(host_path, copy.target_host, &copy.target_stat, exact_temp, pass.temp_name_,
                   copy.name);
  const std::string temp_shown =
      TempShown(host_path, copy.target_host, name, pass.temp_name_, exact_temp);
  RewritePass::Place* place = nullptr;
  for (RewritePass::Place& met : pass.places_) {
    if (met.dir == dir) place = &met;
  }
  if (place == nullptr) {
    // The first file of this directory: its lock, then every leftover of
    // the temporary name, in any case, cleared once for the pass.
    RewritePass::Place met;
    met.dir = dir;
    met.shown = copy.name;
    met.temp_host = exact_temp;
    met.lock = LockDirectory(dir, copy.name);
    const DirectoryRead read = ReadHostDirectory(dir);
    if (read.error != 0 && !IsMissingDirectoryError(read.error)) {
      ThrowReadErrno(read.error, "search", temp_shown);
    }
    const std::string upper_temp = UpperCase(pass.temp_name_);
    for (const std::string& entry_name : read.names) {
      if (UpperCase(entry_name) == upper_temp) ClearLeftover(JoinHost(dir, entry_name), temp_shown);
    }
    pass.places_.push_back(std::move(met));
    place = &pass.places_.back();
  }
  copy.temp_host = place->temp_host;
  OpenInAndOut(copy, rewrite.in_, rewrite.out_, temp_shown);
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
  if (pass.synced_) return;
  pass.synced_ = true;
  std::vector<RewritePass::Place> places = std::move(pass.places_);
  pass.places_.clear();
  for (RewritePass::Place& place : places) {
    SyncDirectory(place.dir, place.shown);
    if (const int err = Close(place.lock); err != 0) ThrowErrno(err, "close", place.shown);
  }
}

// ---- The archiver's copy ----

Rewrite BeginRewriteByNameHost(const std::string& host_path, std::string_view name,
                               std::string_view temp_name) {
  Rewrite rewrite;
  NewCopy& copy = rewrite.copy_;
  copy.name = std::string(name);
  copy.target_host = FollowLink(host_path);
  if (stat(copy.target_host.c_str(), &copy.target_stat) == 0) {
    if (!S_ISREG(copy.target_stat.st_mode)) {
      RefuseNotRegular("open", copy.name, copy.target_stat.st_mode);
    }
    // The outside program replaces the file by name: a read-only one is
    // refused before it starts, also for root.
    if (IsReadOnlyMode(copy.target_stat.st_mode)) RefuseReadOnly("rewrite", copy.name);
    copy.target_exists = true;
  } else if (errno != ENOENT) {
    ThrowPathErrno(errno, "open", copy.name, copy.target_host);
  }
  const std::string dir = HostDirectoryOf(copy.target_host);
  copy.temp_host = HostPathIn(dir, temp_name);
  RefuseTempItself(host_path, copy.target_host, copy.target_exists ? &copy.target_stat : nullptr,
                   copy.temp_host, temp_name, copy.name);
  copy.lock = LockDirectory(dir, copy.name);
  copy.active = true;  // from here on, the destructor cleans up

  ClearLeftover(copy.temp_host, copy.temp_host);
  Descriptor made(OpenRetrying(copy.temp_host, kCreateExclusiveFlags, 0600));
  if (made.fd < 0) ThrowPathErrno(errno, "create", copy.temp_host, copy.temp_host);
  // Whatever the program leaves at the name is removed on a failure.
  copy.temp = MadeFile(copy.temp_host);
  if (copy.target_exists) {
    struct stat st {};
    Descriptor in = OpenRegularForReading(copy.target_host, copy.name, st);
    copy.target_stat = st;
    CopyBytes(in.fd, made.fd, copy.name, copy.temp_host);
    if (const int err = Close(in); err != 0) ThrowErrno(err, "close", copy.name);
  }
  if (const int err = Close(made); err != 0) ThrowErrno(err, "close", copy.temp_host);
  return rewrite;
}

void CommitRewriteByName(Rewrite& rewrite) {
  NewCopy& copy = rewrite.copy_;
  if (!copy.active) ThrowDos(kErrFileNotOpen, "replace", copy.name, "no rewrite in progress");
  // The copy is opened again by its name: the program may have put a new
  // file there.
  Descriptor made;
  try {
    struct stat st {};
    made = OpenRegularForReading(copy.temp_host, copy.temp_host, st);
  } catch (...) {
    AbandonRewrite(rewrite);
    throw;
  }
  CommitNewCopy(copy, made, {.shown = copy.temp_host, .bits_at_commit = true});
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
