/*
 * Maps DOS names to host paths and splits them into directory and bare name. HostPath picks a
 * starting point, then adds one part at a time, trying the exact spelling before FindNoCase scans
 * the directory reached so far. The environment is read on each rooted lookup and nothing is
 * remembered between calls, so a result reflects the file system at that moment.
 */
#include "common/host/dos_name.h"

#include <cstdlib>
#include <sys/stat.h>

#include "common/host/bounded_string.h"
#include "common/host/dos_error.h"
#include "common/host/host_dir.h"

namespace sysopkit {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& dir, std::string_view part) {
  if (dir.empty()) return std::string(part);
  if (dir.back() == '/') return dir + std::string(part);
  return dir + "/" + std::string(part);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as an existing name.
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals part without regard to case; the first
// in byte order when several do, so that the choice does not depend on the
// order of the directory. "" when there is none or dir is missing; a
// directory that cannot be read raises, shown as name.
std::string FindNoCase(const std::string& dir, std::string_view part, std::string_view name) {
  const DirectoryRead read = ReadHostDirectory(dir);
  // A missing directory simply has no match, but any other error must raise, or an existing file
  // could be taken as new.
  if (IsMissingDirectoryError(read.error)) return "";
  if (read.error != 0) ThrowReadErrno(read.error, "search", std::string(name));
  std::string found;
  for (const std::string& entry_name : read.names) {
    if (EqualNoCase(entry_name, part) && (found.empty() || entry_name < found)) {
      found = entry_name;
    }
  }
  return found;
}

std::string DosRoot() {
  const char* root = std::getenv("SYSOPKIT_ROOT");
  if (root == nullptr || *root == '\0') return "/";
  return root;
}

}  // namespace

std::string HostPath(std::string_view dos_name) {
  bool drive = HasDriveLetter(dos_name);
  std::string_view rest = drive ? dos_name.substr(2) : dos_name;
  std::string path;
  // "C:/X" starts at the DOS root, while "/X" without a drive starts at the host's own root.
  if (!rest.empty() && (rest[0] == '\\' || (drive && rest[0] == '/'))) {
    path = DosRoot();
  } else if (!rest.empty() && rest[0] == '/') {
    path.push_back('/');
  }
  bool looking_up = true;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(i, end - i);
    i = end + 1;
    // Skips the empty parts made by leading or doubled separators.
    if (part.empty()) continue;
    std::string candidate = Join(path, part);
    // With the root at /srv holding bbs, "\BBS\NEW.MAI" tries /srv/BBS, finds bbs by scanning,
    // then keeps NEW.MAI as written because /srv/bbs has no match.
    if (looking_up && part != "." && part != ".." && !Exists(candidate)) {
      std::string found = FindNoCase(path, part, dos_name);
      if (found.empty()) {
        looking_up = false;  // nothing below a missing part can exist
      } else {
        candidate = Join(path, found);
      }
    }
    path = std::move(candidate);
  }
  // The loop drops a closing separator, so it is put back here, unless the path already ends in
  // one, as "/" does.
  if (!rest.empty() && IsSeparator(rest.back()) && !path.empty() && path.back() != '/') {
    path += '/';
  }
  return path;
}

bool HasDriveLetter(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = name[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string HostPathIn(const std::string& dir, std::string_view bare) {
  // An empty dir stays empty, since adding "/" would turn a relative name into an absolute one.
  const std::string in_dir = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::string exact = in_dir + std::string(bare);
  struct stat st {};
  if (lstat(exact.c_str(), &st) == 0) return exact;
  const std::string found = FindNoCase(dir, bare, exact);
  if (!found.empty()) exact = in_dir + found;
  return exact;
}

std::string DirPart(std::string_view dos_name) {
  std::size_t last = dos_name.find_last_of("\\/");
  if (last != std::string_view::npos) return std::string(dos_name.substr(0, last + 1));
  if (HasDriveLetter(dos_name)) return std::string(dos_name.substr(0, 2));
  return "";
}

std::string BarePart(std::string_view dos_name) {
  // Cutting at the length of DirPart ensures that the two parts joined give the whole name again.
  return std::string(dos_name.substr(DirPart(dos_name).size()));
}

std::string ShownDirectory(std::string_view param) {
  std::string shown(param);
  // A bare drive such as "C:" holds no "\" and so is shown as "C:/".
  shown += param.empty() || param.find('\\') != std::string_view::npos ? '\\' : '/';
  return shown;
}

}  // namespace sysopkit
