#include "common/replace/dirty_directories.h"

#include <exception>

#include "common/host/host_dir.h"
#include "common/replace/rewrite_rule.h"

namespace sysopkit {

void AddDirectory(DirtyDirectories& dirty, const std::string& dir_host, std::string_view name) {
  DirtyDirectories::Entry entry;
  entry.host = dir_host.empty() ? std::string(".") : dir_host;
  // A path noted already needs no look at the disk: a run that changes many
  // files of one directory notes it once a file.
  for (const DirtyDirectories::Entry& had : dirty.dirs) {
    if (had.host == entry.host) return;
  }
  entry.name = std::string(name);
  entry.id = FileIdHost(entry.host);
  for (const DirtyDirectories::Entry& had : dirty.dirs) {
    // One directory by two paths ("." and its full name) is one directory.
    if (entry.id ? had.id == entry.id : had.host == entry.host) return;
  }
  dirty.dirs.push_back(std::move(entry));
}

void AddDirectoryOf(DirtyDirectories& dirty, const std::string& host_path, std::string_view name) {
  AddDirectory(dirty, HostDirectoryOf(host_path), name);
}

void SyncDirectories(DirtyDirectories& dirty) {
  std::vector<DirtyDirectories::Entry> dirs = std::move(dirty.dirs);
  dirty.dirs.clear();
  std::exception_ptr first;
  for (const DirtyDirectories::Entry& dir : dirs) {
    try {
      SyncDirectory(dir.host, dir.name);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace sysopkit
