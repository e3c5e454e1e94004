// The archive as arc works on it: a private copy beside the real one.
//
// arc replaces an archive by erasing it and then renaming, or across file
// systems copying, its new version into the name, so a crash or Ctrl-Break in
// between would lose it. dosarc therefore gives arc a copy of the archive in
// the archive's own directory, and only when arc has ended well puts that
// copy in the archive's place: synced, with the archive's permission bits and
// owner, by one rename. An archive that is a symbolic link is worked on where
// the link leads (the copy beside that file), so the link stays. At every
// instant the archive is whole, old or new. A copy that is not put in place
// is removed (also by the destructor, so a DosError or CtrlBreak on the way
// out cleans up); one left by a run that was killed is removed by the next
// run in that directory.
//
// Two runs at once: the copy holds a lock on the archive's directory (the
// one the suite's rewrites in place take), so a second run there is refused
// with 5 before anything is touched.
#pragma once

#include <string>
#include <sys/stat.h>

namespace sysopkit {

struct ArchiveCopy {
  ArchiveCopy() = default;
  ArchiveCopy(ArchiveCopy&&) noexcept;
  ArchiveCopy& operator=(ArchiveCopy&&) = delete;
  ArchiveCopy(const ArchiveCopy&) = delete;
  ArchiveCopy& operator=(const ArchiveCopy&) = delete;
  ~ArchiveCopy();  // removes a copy not put in place, releases the lock

  std::string archive;  // host path of the archive (where a link leads)
  std::string copy;     // host path of the copy arc works on
  bool archive_exists = false;
  struct stat archive_stat {};
  int lock_fd = -1;
  bool active = false;  // the copy exists and is not yet in place
};

// The prefix and suffix of a copy's name, with six characters between.
constexpr const char* kCopyPrefix = "dosarc-";
constexpr const char* kCopySuffix = ".arc";

// Locks the archive's directory, removes copies left by killed runs, and
// makes the copy: the archive's bytes, or an empty file (which arc takes as
// an empty archive) when there is no archive yet. Raises DosError: 3 missing
// directory, 5 another run at work or an archive that is read-only (no owner
// write bit) or no regular file, or a failure of the copy.
ArchiveCopy BeginArchiveCopy(const std::string& archive);

// Puts the copy in the archive's place (see above). Raises DosError; the
// archive is then as it was.
void CommitArchiveCopy(ArchiveCopy& copy);

}  // namespace sysopkit
