/*
 * Lists a directory through the replaceable call table, all or nothing, and answers two small
 * questions about host paths and errors. Each pass of the outer loop starts with a fresh result
 * and its own open directory.
 */
#include "common/host/host_dir.h"

#include <cerrno>
#include <string_view>

#include "common/signals/ctrl_break.h"
#include "common/host/sys_calls.h"

namespace sysopkit {

DirectoryRead ReadHostDirectory(const std::string& dir) {
  const char* path = dir.empty() ? "." : dir.c_str();
  for (;;) {
    DirectoryRead read;
    DIR* d = Sys().opendir(path);
    if (d == nullptr) {
      read.error = errno;
      if (BreakOrRetry(read.error)) continue;
      return read;
    }
    for (;;) {
      // readdir gives nullptr at the end and on failure alike; a stale errno would make a plain
      // end look like an error.
      errno = 0;
      const dirent* entry = Sys().readdir(d);
      if (entry == nullptr) {
        read.error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") read.names.emplace_back(name);
    }
    // Closed before BreakOrRetry, which may raise.
    Sys().closedir(d);
    if (read.error == 0) return read;
    read.names.clear();
    // A read cut short by a signal other than Ctrl-Break starts again.
    if (BreakOrRetry(read.error)) continue;
    return read;
  }
}

std::string HostDirectoryOf(const std::string& host_path) {
  const std::size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

bool IsMissingDirectoryError(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace sysopkit
