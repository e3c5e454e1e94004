/*
 * Holds the table of host calls and the pointer through which Sys() picks the table in use.
 */
#include "common/host/sys_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysopkit {
namespace {

int HostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int HostRename(const char* old_path, const char* new_path, unsigned flags) {
  return ::renameat2(AT_FDCWD, old_path, AT_FDCWD, new_path, flags);
}

// Filled by position, so the order must follow the fields of SysCalls; fsync, close and syncfs
// share a type, and a swap would compile.
const SysCalls kHostCalls{
    HostOpen, ::read, ::write,    ::fsync,  ::fchmod,  ::fchown,  HostRename, ::close,
    ::unlink, ::link, ::futimens, ::syncfs, ::opendir, ::readdir, ::closedir, ::flock,
};

const SysCalls* g_calls = &kHostCalls;

}  // namespace

const SysCalls& Sys() { return *g_calls; }

const SysCalls& HostSysCalls() { return kHostCalls; }

ScopedSysCalls::ScopedSysCalls(const SysCalls& calls) : saved(g_calls) { g_calls = &calls; }

// Nested scopes must end in reverse order.
ScopedSysCalls::~ScopedSysCalls() { g_calls = saved; }

}  // namespace sysopkit
