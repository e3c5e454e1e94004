/*
 * Checks the path by stat before opening it, because O_TRUNC empties a file at the open itself and
 * root would get past the mode bits.
 */
#include "common/files/open_for_writing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/host/dos_error.h"
#include "common/files/file_policy.h"
#include "common/files/open_flags.h"
#include "common/host/sys_calls.h"

namespace sysopkit {

void RefuseUnwritableHost(const std::string& host_path, const std::string& operation,
                          const std::string& name) {
  struct stat st {};
  // Any failure of stat ends the check, not only a missing file; OpenForWritingHost then leaves
  // the error to its open.
  if (stat(host_path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) ThrowDos(kErrAccessDenied, operation, name, std::strerror(EISDIR));
  if (IsReadOnlyMode(st.st_mode)) RefuseReadOnly(operation, name);
}

Descriptor OpenForWritingHost(const std::string& host_path, const std::string& operation,
                              const std::string& name, Missing missing) {
  RefuseUnwritableHost(host_path, operation, name);
  const int create = missing == Missing::kCreate ? O_CREAT : 0;
  Descriptor fd(Sys().open(host_path.c_str(),
                           O_WRONLY | create | O_TRUNC | O_NONBLOCK | kOpenBaseFlags, 0666));
  if (fd.fd < 0) {
    // Saved first, since the stat below may overwrite errno; ENXIO can also come from a device, so
    // the file type decides.
    const int err = errno;
    struct stat st {};
    if (err == ENXIO && stat(host_path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      ThrowDos(kErrDriveNotReady, operation, name, "a FIFO that nobody reads");
    }
    ThrowPathErrno(err, operation, name, host_path);
  }
  // Left set, O_NONBLOCK would make writes to a full FIFO fail with EAGAIN.
  fcntl(fd.fd, F_SETFL, fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace sysopkit
