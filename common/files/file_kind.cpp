/*
 * Sorts a host path into a FileKind with a single stat or lstat, keeping the mode when the look
 * succeeds and the errno when it fails.
 */
#include "common/files/file_kind.h"

#include <cerrno>
#include <sys/stat.h>

namespace sysopkit {

FileKindFound FileKindHost(const std::string& host_path, Links links) {
  struct stat st {};
  FileKindFound found;
  const int looked =
      links == Links::kFollow ? stat(host_path.c_str(), &st) : lstat(host_path.c_str(), &st);
  if (looked != 0) {
    found.error = errno;
    return found;
  }
  found.mode = st.st_mode;
  // S_ISLNK can hold only after lstat, since stat reports the link's target.
  found.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kDirectory
               : S_ISLNK(st.st_mode) ? FileKind::kLink
                                     : FileKind::kOther;
  return found;
}

}  // namespace sysopkit
