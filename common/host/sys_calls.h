// The system calls through which files are opened, read, written, synced,
// locked, put in place and removed, and directories read, in one table, so
// that a test can make any one of them fail.
//
// Every service that changes a file on disk (rewrite_rule.h and the
// services it lists, erase.h, open_for_writing.h, text_file.h), every one
// that reads a file whole (whole_file.h) and every one that reads a
// directory (host_dir.h), makes those calls through Sys(); looks at a name
// (stat, lstat, fstat, readlink) are not in the table. Normally that is the
// host's own calls; a test puts its own table in place for a while with
// ScopedSysCalls, for instance to fail the third write with ENOSPC (the
// fault plan of the test support, fault_plan.h, fails each call of a run in
// turn), and the services must then report the failure and leave every
// file whole.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <ctime>

namespace sysopkit {

struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* data, size_t size);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  // renameat2 on AT_FDCWD paths: flags 0 replaces the new name, and
  // RENAME_NOREPLACE never does.
  int (*rename)(const char* old_path, const char* new_path, unsigned flags);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*link)(const char* old_path, const char* new_path);
  int (*futimens)(int fd, const timespec times[2]);
  int (*syncfs)(int fd);
  // A directory's entries: readdir gives nullptr at the end with errno
  // unchanged, and nullptr with errno set when the read fails.
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*flock)(int fd, int operation);
};

// The calls in use.
const SysCalls& Sys();

// The host's own calls.
const SysCalls& HostSysCalls();

// While it lives, Sys() gives calls; then the table before it comes back.
struct ScopedSysCalls {
  explicit ScopedSysCalls(const SysCalls& calls);
  ~ScopedSysCalls();
  ScopedSysCalls(const ScopedSysCalls&) = delete;
  ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;
  const SysCalls* saved;
};

}  // namespace sysopkit
