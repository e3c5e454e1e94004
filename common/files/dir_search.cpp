/*
 * Finds the directory entries that fit a DOS-style pattern and describes them with DOS attributes,
 * sizes and time stamps. FindFiles reads the whole directory first, then passes each name through
 * WildcardMatch, the host's file status and the mask, and sorts what remains. A missing directory,
 * a missing name and an empty result come back as status codes; other read errors are raised.
 * DirectoryNamesHost uses the same reader, but raises for a missing directory as well.
 */
#include "common/files/dir_search.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "common/host/bounded_string.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/host/dos_time.h"
#include "common/files/file_policy.h"
#include "common/host/host_dir.h"

namespace sysopkit {

namespace {

// Plain glob matching, "*" and "?", without regard to case.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  // A "*" first takes nothing, and each later mismatch makes the last one take one more byte. For
  // "*ab" on "aab", "b" fails on the second "a", star_n becomes 1 and "ab" then fits.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // place of the last "*" seen
  std::size_t star_n = 0;                     // name position that "*" resumes from
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // As on DOS, an extension "*" also admits a name that has no extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

DirSearch FindFiles(std::string_view pattern, std::uint8_t mask) {
  DirSearch search;
  std::string dir_part = DirPart(pattern);
  std::string bare = BarePart(pattern);
  std::string dir = dir_part.empty() ? "" : HostPath(dir_part);
  if (dir.empty()) dir = ".";
  const DirectoryRead read = ReadHostDirectory(dir);
  if (IsMissingDirectoryError(read.error)) {
    search.status = kErrPathNotFound;
    return search;
  }
  // A directory that is there but cannot be read is no empty one.
  if (read.error != 0) ThrowReadErrno(read.error, "search", std::string(pattern));
  // Tested after the read, so that a missing directory gives 3 even when the pattern has no name.
  if (bare.empty()) {
    search.status = kErrFileNotFound;
    return search;
  }
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : read.names) {
    if (!WildcardMatch(bare, name)) continue;
    std::string host = prefix + name;
    struct stat st {};
    // stat follows a symbolic link to its target; lstat keeps a link whose target is missing,
    // which is then listed as a file. An entry that fails both is left out without an error.
    if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) continue;
    DirEntry entry;
    entry.name = name;
    entry.host_path = host;
    if (S_ISDIR(st.st_mode)) {
      entry.attr |= kAttrDirectory;
    } else {
      entry.attr |= kAttrArchive;
      // A bare cast would keep the low 32 bits and show 5 GiB as 1 GiB.
      entry.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
    }
    if (IsReadOnlyMode(st.st_mode)) entry.attr |= kAttrReadOnly;
    if (name[0] == '.') entry.attr |= kAttrHidden;
    if ((entry.attr & kAttrDirectory) != 0 && (mask & kAttrDirectory) == 0) continue;
    if ((entry.attr & kAttrHidden) != 0 && (mask & kAttrHidden) == 0) continue;
    entry.time = PackDosTime(st.st_mtime);
    search.entries.push_back(std::move(entry));
  }
  std::sort(search.entries.begin(), search.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  search.status = search.entries.empty() ? kErrNoMoreFiles : 0;
  return search;
}

std::vector<std::string> DirectoryNamesHost(const std::string& host_dir, const char* operation,
                                            const std::string& name) {
  DirectoryRead read = ReadHostDirectory(host_dir);
  // A directory that is missing, or is no directory, is a path not found.
  if (IsMissingDirectoryError(read.error))
    ThrowDos(kErrPathNotFound, operation, name, std::strerror(read.error));
  if (read.error != 0) ThrowReadErrno(read.error, operation, name);
  // names is a member, not a local variable, so a plain return would copy the list.
  return std::move(read.names);
}

}  // namespace sysopkit
