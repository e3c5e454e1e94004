/*
 * Creates a file exclusively under its final name, and keeps in made_ the claim by which it can be
 * removed again. Begin sets the claim, commit and leave give it up with Keep, and abandon, which
 * the destructor also runs, removes whatever is still claimed. Removal hangs on that claim, not on
 * active_, which only guards the commit.
 */
#include "common/replace/new_output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/host/host_dir.h"
#include "common/files/open_flags.h"
#include "common/host/sys_calls.h"

namespace sysopkit {

NewOutputFile::~NewOutputFile() { AbandonNewOutputFile(*this); }

std::optional<NewOutputFile> BeginNewOutputFileHost(const std::string& host_path,
                                                    std::string_view name,
                                                    const RewriteOptions& options) {
  Descriptor fd(OpenRetrying(host_path, kCreateExclusiveFlags, 0666));
  if (fd.fd < 0) {
    if (errno == EEXIST) return std::nullopt;
    ThrowPathErrno(errno, "create", std::string(name), host_path);
  }
  NewOutputFile file;
  file.name_ = std::string(name);
  file.host_ = host_path;
  file.options_ = options;
  struct stat st {};
  if (fstat(fd.fd, &st) != 0) {
    // Made just now by this open, exclusively: the name is still ours.
    const int err = errno;
    // Close and unlink may change errno, hence the copy in err.
    Close(fd);
    Sys().unlink(host_path.c_str());
    ThrowErrno(err, "create", file.name_);
  }
  file.made_ = MadeFile(host_path, FileId{static_cast<std::uint64_t>(st.st_dev),
                                          static_cast<std::uint64_t>(st.st_ino)});
  // With made_ already set, an exception from here on lets the destructor of file remove it,
  // though active_ is still false.
  file.out_ = TextFileOnDescriptor(std::move(fd), file.name_, host_path, FileMode::kWrite);
  SetWriteBehind(file.out_, options.sync);
  file.active_ = true;
  return file;
}

void CommitNewOutputFile(NewOutputFile& file) {
  if (!file.active_) ThrowDos(kErrFileNotOpen, "replace", file.name_, "no rewrite in progress");
  try {
    Flush(file.out_);
    if (file.options_.sync && Sys().fsync(DescriptorOf(file.out_)) != 0) {
      ThrowErrno(errno, "flush", file.name_);
    }
    // A Ctrl-Break that came while the last bytes went out abandons the file.
    CheckBreak();
    Close(file.out_);
  } catch (...) {
    // The caller's object may outlive the exception, so the file goes now, not at its destructor.
    AbandonNewOutputFile(file);
    throw;
  }
  // Only after a successful close; should SyncDirectory then raise, the file stays.
  Keep(file.made_);
  file.active_ = false;
  if (file.options_.sync && file.options_.sync_directory) {
    SyncDirectory(HostDirectoryOf(file.host_), file.name_);
  }
}

void AbandonNewOutputFile(NewOutputFile& file) noexcept {
  CloseUnwritten(file.out_);
  Remove(file.made_);
  file.active_ = false;
}

void LeaveNewOutputFile(NewOutputFile& file) noexcept {
  { TextFile closed = std::move(file.out_); }  // written out as far as it goes
  Keep(file.made_);
  // Must follow Keep, or the Remove inside would delete the file.
  AbandonNewOutputFile(file);
}

}  // namespace sysopkit
