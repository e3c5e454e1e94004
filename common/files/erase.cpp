#include "common/files/erase.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_policy.h"
#include "common/host/sys_calls.h"

namespace sysopkit {
namespace {

// The lstat of an existing file, or DosError 2 or 3 for operation.
struct stat StatExisting(const std::string& host, const char* operation, const std::string& name) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) ThrowPathErrno(errno, operation, name, host);
  return st;
}

}  // namespace

void EraseFile(std::string_view name) { EraseFileHost(HostPath(name), name); }

void EraseFileHost(const std::string& host, std::string_view name) {
  std::string file(name);
  struct stat st = StatExisting(host, "erase", file);
  // A link is erased itself; anything else but a regular file stays.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) RefuseNotRegular("erase", file, st.st_mode);
  if (IsReadOnlyHost(host)) RefuseReadOnly("erase", file);
  if (Sys().unlink(host.c_str()) != 0) ThrowPathErrno(errno, "erase", file, host);
}

}  // namespace sysopkit
