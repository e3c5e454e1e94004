/*
 * Writes an output file through a temporary copy and renames it over the name at the commit, so
 * readers find the old file or the new one. Begin checks the target and opens the copy, the caller
 * writes to out, and Commit sets the mode, syncs, closes and renames, in that order. Any failure
 * before the rename abandons the copy. The printer and the standard output take a shorter path,
 * marked by an empty temp_host, which Commit and Abandon both test.
 */
#include "common/output_file.h"

#include <cerrno>
#include <fcntl.h>

#include "common/ctrl_break.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"
#include "common/host_dir.h"
#include "common/printer.h"
#include "common/sys_calls.h"

namespace sysopkit {

OutputFile::~OutputFile() { AbandonOutputFile(*this); }

OutputFile BeginOutputFile(std::string_view name, const RewriteOptions& options) {
  if (name.empty() || IsPrinterName(name)) {
    OutputFile file;
    file.name = std::string(name);
    file.options = options;
    file.out = CreateForWriting(name);
    file.active = true;
    return file;
  }
  return BeginOutputFileHost(HostPath(name), name, options);
}

OutputFile BeginOutputFileHost(const std::string& host_path, std::string_view name,
                               const RewriteOptions& options) {
  OutputFile file;
  file.name = std::string(name);
  file.options = options;
  // The rename must replace the file a link leads to, not the link. The copy is made in that
  // file's directory, since a rename cannot cross file systems.
  file.target_host = FollowLink(host_path);
  if (stat(file.target_host.c_str(), &file.target_stat) == 0) {
    if (!S_ISREG(file.target_stat.st_mode)) {
      RefuseNotRegular("create", file.name, file.target_stat.st_mode);
    }
    if (IsReadOnlyMode(file.target_stat.st_mode)) RefuseReadOnly("create", file.name);
    file.target_exists = true;
  } else if (errno != ENOENT) {
    ThrowPathErrno(errno, "create", file.name, file.target_host);
  }
  // temp is filled in here, so an exception in the steps below lets the destructor of file remove
  // the copy.
  Descriptor fd = CreateUniqueTemp(HostDirectoryOf(file.target_host), file.name, file.temp);
  file.temp_host = file.temp.host;
  file.active = true;
  file.out = TextFileOnDescriptor(std::move(fd), file.name, file.temp_host, FileMode::kWrite);
  SetWriteBehind(file.out, file.options.sync);
  return file;
}

void CommitOutputFile(OutputFile& file) {
  if (!file.active) ThrowDos(kErrFileNotOpen, "replace", file.name, "no rewrite in progress");
  if (file.temp_host.empty()) {  // written where it goes
    file.active = false;
    Close(file.out);
    return;
  }
  try {
    Flush(file.out);
    if (file.target_exists) {
      // Done on the open copy, before the rename, so the new file does not appear under its name
      // with a temporary file's permissions.
      GiveOwnerAndBits(DescriptorOf(file.out), file.target_stat, file.name);
    } else if (Sys().fchmod(DescriptorOf(file.out), NewFileMode()) != 0) {
      ThrowErrno(errno, "create", file.name);
    }
    // Must come before the rename: otherwise a crash could leave the name leading to a copy whose
    // data had not reached the disk.
    if (file.options.sync && Sys().fsync(DescriptorOf(file.out)) != 0)
      ThrowErrno(errno, "flush", file.name);
    Close(file.out);
    // The owner write bit decides, as on DOS, also for root; it is read
    // now, as the file stands when it would be replaced.
    struct stat now {};
    if (file.target_exists && stat(file.target_host.c_str(), &now) == 0 &&
        IsReadOnlyMode(now.st_mode)) {
      RefuseReadOnly("replace", file.name);
    }
    // A Ctrl-Break pending now (one that came while the last bytes were
    // written or synced) abandons the new copy: the old file stays.
    CheckBreak();
  } catch (...) {
    AbandonOutputFile(file);
    throw;
  }
  if (Sys().rename(file.temp_host.c_str(), file.target_host.c_str(), 0) != 0) {
    // Saved first, because removing the copy may change errno.
    const int err = errno;
    AbandonOutputFile(file);
    ThrowPathErrno(err, "replace", file.name, file.target_host);
  }
  // From here the new file is in place; a failed directory sync is raised but undoes nothing.
  Keep(file.temp);
  file.active = false;
  if (file.options.sync && file.options.sync_directory) {
    SyncDirectory(HostDirectoryOf(file.target_host), file.name);
  }
}

void AbandonOutputFile(OutputFile& file) noexcept {
  if (file.temp_host.empty()) {
    TextFile closed = std::move(file.out);  // the printer or the standard output keeps its lines
  } else {
    CloseUnwritten(file.out);
  }
  Remove(file.temp);
  file.active = false;
}

void SyncFileSystemOf(std::string_view name) { SyncFileSystemOfHost(HostPath(name), name); }

void SyncFileSystemOfHost(const std::string& host_path, std::string_view name) {
  const std::string file(name);
  // An empty path stands for the current directory, which open would not accept as "".
  const std::string host = host_path.empty() ? "." : host_path;
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO.
  Descriptor fd(OpenRetrying(host, O_RDONLY | O_NONBLOCK));
  if (fd.fd < 0) ThrowPathErrno(errno, "sync", file, host);
  const int rc = Sys().syncfs(fd.fd);
  const int err = errno;
  // When both calls fail, the error of the sync is the one raised; a failed close counts only
  // after a good sync.
  if (const int close_err = Close(fd); close_err != 0 && rc == 0)
    ThrowErrno(close_err, "sync", file);
  if (rc != 0) ThrowErrno(err, "sync", file);
}

}  // namespace sysopkit
