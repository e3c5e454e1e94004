/*
 * Starts a rewrite of the archive under the working copy's fixed name.
 */
#include "dosarc/archive_copy.h"

namespace sysopkit {

Rewrite BeginArchiveCopy(const std::string& archive) {
  return BeginRewriteByNameHost(archive, archive, kArchiveCopyName);
}

}  // namespace sysopkit
