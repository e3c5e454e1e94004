// The directories a run changed (a name erased, made or renamed there), each
// kept once, and synced once each when the run is done, so that what the
// run reports done survives a power cut: a rename or an erase is on disk
// only when its directory is. A run that changes many files in one
// directory syncs it once, not once a file.
//
//   DirtyDirectories changed;
//   for (each file) { ... MoveFileHost(from, to, ...); AddDirectoryOf(changed, from, shown); ... }
//   SyncDirectories(changed);  // before the run ends with success
//
// The directories are synced in the order they were first added. A move
// adds its new name's directory before its old one, so that no cut finds
// the old name's removal on disk without the new name: synced the other
// way round, a cut between the two syncs could lose the file.
//
// The sync goes through SyncDirectory (rewrite_rule.h), through Sys(); a
// file system that cannot sync a directory lets it be. A failed sync comes
// after the change stood: every directory is tried, then the first failure
// is raised as DosError for "sync" of the name given with that directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_id.h"

namespace sysopkit {

struct DirtyDirectories {
  struct Entry {
    std::string host;          // the directory on the host ("." for the current one)
    std::string name;          // a name in it as the program gave it, for messages
    std::optional<FileId> id;  // none when it could not be looked at
  };
  std::vector<Entry> dirs;  // each directory once, in the order first changed
};

// Notes the directory dir_host as changed; name is shown if its sync fails.
void AddDirectory(DirtyDirectories& dirty, const std::string& dir_host, std::string_view name);

// Notes the directory that holds host_path (a file erased, made or renamed
// there) as changed.
void AddDirectoryOf(DirtyDirectories& dirty, const std::string& host_path, std::string_view name);

// Syncs every directory noted, once each, and forgets them. Raises DosError
// (see above).
void SyncDirectories(DirtyDirectories& dirty);

}  // namespace sysopkit
