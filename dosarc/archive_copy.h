// The archive as arc works on it: a copy beside the real one.
//
// arc replaces an archive by erasing it and then renaming, or across file
// systems copying, its new version into the name, so a crash or Ctrl-Break in
// between would lose it. dosarc therefore gives arc a copy of the archive,
// "DOSARC.@@@" in the archive's own directory (where a link leads), made and
// put in place by the rewrite service (BeginRewriteByNameHost, then
// CommitRewriteByName, rewrite.h): only when arc
// has ended well does the copy take the archive's place, synced, with the
// archive's permission bits and owner, by one rename, so at every instant the
// archive is whole, old or new. A copy that is not put in place is removed;
// one left by a run that was killed is removed by the next run there. The
// copy holds the directory's rewrite lock, so a second run there (or a
// rewrite of the suite's) is refused with 5 before anything is touched.
#pragma once

#include <string>

#include "common/replace/rewrite.h"

namespace sysopkit {

// The name of the copy arc works on.
constexpr const char* kArchiveCopyName = "DOSARC.@@@";

// Makes the copy: the archive's bytes, or an empty file (which arc takes as
// an empty archive) when there is no archive yet; copy.temp_host is its
// host path. Raises DosError: 3 missing directory, 5 another run at work or
// an archive that is read-only (no owner write bit) or no regular file, or a
// failure of the copy.
Rewrite BeginArchiveCopy(const std::string& archive);

}  // namespace sysopkit
