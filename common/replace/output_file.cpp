/*
 * Carries an output file from begin to commit or abandon through one NewCopy record. An active
 * record with an empty temp_host marks output that goes straight to its destination, and the
 * commits branch on that. A delayed commit hands the finished copy to WaitingCopies, which
 * PutWaitingCopies empties after a single sync; SyncFileSystemOf then has to follow to put the
 * renames on disk.
 */
#include "common/replace/output_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_policy.h"
#include "common/host/host_dir.h"
#include "common/files/printer.h"
#include "common/host/sys_calls.h"

namespace sysopkit {

OutputFile::~OutputFile() { AbandonOutputFile(*this); }

// Direct output never gets a temp_host. It turns active only once CreateForWriting has succeeded.
OutputFile BeginOutputFile(std::string_view name, const RewriteOptions& options) {
  if (name.empty() || IsPrinterName(name)) {
    OutputFile file;
    file.copy_.name = std::string(name);
    file.copy_.options = options;
    file.out_ = CreateForWriting(name);
    file.copy_.active = true;
    return file;
  }
  return BeginOutputFileHost(HostPath(name), name, options);
}

OutputFile BeginOutputFileHost(const std::string& host_path, std::string_view name,
                               const RewriteOptions& options) {
  OutputFile file;
  NewCopy& copy = file.copy_;
  copy.name = std::string(name);
  copy.options = options;
  // Resolved first, so that the checks, the temporary file's directory and the rename all concern
  // the file a link leads to, and the link itself survives.
  copy.target_host = FollowLink(host_path);
  if (stat(copy.target_host.c_str(), &copy.target_stat) == 0) {
    if (!S_ISREG(copy.target_stat.st_mode)) {
      RefuseNotRegular("create", copy.name, copy.target_stat.st_mode);
    }
    if (IsReadOnlyMode(copy.target_stat.st_mode)) RefuseReadOnly("create", copy.name);
    // ENOENT is accepted as a new file. It also comes from a missing directory, which then fails
    // in CreateUniqueTemp.
    copy.target_exists = true;
  } else if (errno != ENOENT) {
    ThrowPathErrno(errno, "create", copy.name, copy.target_host);
  }
  Descriptor fd = CreateUniqueTemp(HostDirectoryOf(copy.target_host), copy.name, copy.temp);
  copy.temp_host = copy.temp.host;
  copy.active = true;
  file.out_ = TextFileOnDescriptor(std::move(fd), copy.name, copy.temp_host, FileMode::kWrite);
  SetWriteBehind(file.out_, copy.options.sync);
  return file;
}

void CommitOutputFile(OutputFile& file) {
  if (file.copy_.active && file.copy_.temp_host.empty()) {  // written where it goes
    // Cleared before Close, so a close that raises still leaves the file no longer active.
    file.copy_.active = false;
    Close(file.out_);
    return;
  }
  // The owner and bits are those the file had at the begin, when a
  // read-only file was refused.
  CommitNewCopy(file.copy_, file.out_, {.shown = file.copy_.name});
}

void CommitOutputFileLater(OutputFile& file, WaitingCopies& waiting) {
  if (file.copy_.active && file.copy_.temp_host.empty()) {
    CommitOutputFile(file);
    return;
  }
  FinishNewCopy(file.copy_, file.out_, {.shown = file.copy_.name});
  // Ownership of the temporary file moves to the waiting entry, so destroying the OutputFile no
  // longer removes it.
  waiting.copies.push_back({file.copy_.name, file.copy_.target_host, file.copy_.target_exists,
                            std::move(file.copy_.temp)});
}

// Compares paths as text: "./b.txt" does not match a copy waiting for "b.txt". Pass the path as
// target_host() gives it.
bool IsWaiting(const WaitingCopies& waiting, const std::string& target_host) {
  return std::any_of(waiting.copies.begin(), waiting.copies.end(),
                     [&](const WaitingCopy& copy) { return copy.target_host == target_host; });
}

void PutWaitingCopies(WaitingCopies& waiting, const std::string& sync_host, std::string_view name,
                      AtBreak at_break) {
  if (waiting.copies.empty()) return;
  // Held locally, so any exception destroys the copies not yet kept, and waiting is empty even
  // after a failure.
  std::vector<WaitingCopy> copies = std::move(waiting.copies);
  waiting.copies.clear();
  // The data of every copy on disk before any name leads to it.
  SyncFileSystemOfHost(sync_host, name);
  for (WaitingCopy& copy : copies) {
    // A rename needs no write permission on the file it replaces, so the bits are read again here.
    // With a.txt writable and b.txt now 0444, a.txt is replaced, then b.txt raises and its copy
    // goes.
    struct stat now {};
    if (copy.target_exists && stat(copy.target_host.c_str(), &now) == 0 &&
        IsReadOnlyMode(now.st_mode)) {
      RefuseReadOnly("replace", copy.name);
    }
    if (at_break == AtBreak::kRaise) CheckBreak();
    if (Sys().rename(copy.temp.host.c_str(), copy.target_host.c_str(), 0) != 0) {
      ThrowPathErrno(errno, "replace", copy.name, copy.target_host);
    }
    // The temporary name is gone after the rename; this releases the entry from removing it.
    Keep(copy.temp);
  }
}

void AbandonOutputFile(OutputFile& file) noexcept {
  if (file.copy_.temp_host.empty()) {
    TextFile closed = std::move(file.out_);  // the printer or the standard output keeps its lines
  }
  AbandonNewCopy(file.copy_, &file.out_);
}

void SyncFileSystemOf(std::string_view name) { SyncFileSystemOfHost(HostPath(name), name); }

void SyncFileSystemOfHost(const std::string& host_path, std::string_view name) {
  const std::string file(name);
  const std::string host = host_path.empty() ? "." : host_path;
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
  Descriptor fd(OpenRetrying(host, O_RDONLY | O_NONBLOCK));
  if (fd.fd < 0) ThrowPathErrno(errno, "sync", file, host);
  const int rc = Sys().syncfs(fd.fd);
  // Saved before Close can change errno. If both calls fail, the syncfs error is the one raised.
  const int err = errno;
  if (const int close_err = Close(fd); close_err != 0 && rc == 0)
    ThrowErrno(close_err, "sync", file);
  if (rc != 0) ThrowErrno(err, "sync", file);
}

}  // namespace sysopkit
