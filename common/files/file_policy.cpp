/*
 * Judges read-only files by their mode and raises the shared refusals. The Refuse functions all
 * throw kErrAccessDenied through ThrowDos, so they differ only in the reason they give.
 */
#include "common/files/file_policy.h"

#include <sys/stat.h>

#include "common/host/dos_error.h"

namespace sysopkit {

// Mode 0466 is read-only although group and others may write; 0200 is not, although nobody may
// read it.
bool IsReadOnlyMode(unsigned mode) { return (mode & S_IWUSR) == 0; }

bool IsReadOnlyHost(const std::string& host_path) {
  struct stat st {};
  // stat follows a symbolic link, so its target's mode decides. A failed look gives false, so
  // false does not prove that the file exists.
  return stat(host_path.c_str(), &st) == 0 && IsReadOnlyMode(st.st_mode);
}

void RefuseReadOnly(const std::string& operation, const std::string& name) {
  ThrowDos(kErrAccessDenied, operation, name, kReadOnlyReason);
}

void RefuseExisting(const std::string& operation, const std::string& name) {
  ThrowDos(kErrAccessDenied, operation, name, "file exists");
}

void RefuseNotRegular(const std::string& operation, const std::string& name, unsigned mode) {
  ThrowDos(kErrAccessDenied, operation, name, NotRegularReason(mode));
}

std::string NotRegularReason(unsigned mode) {
  const char* kind = S_ISDIR(mode)    ? "a directory"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of an unknown kind";
  return std::string("not a regular file: it is ") + kind;
}

}  // namespace sysopkit
