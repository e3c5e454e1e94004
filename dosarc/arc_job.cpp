#include "dosarc/arc_job.h"

#include <cerrno>
#include <cstring>

#include "common/dir_search.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"

namespace sysopkit {
namespace {

// arc reads these in a file name as its own wildcards.
bool HasArcWildcard(std::string_view name) {
  return name.find_first_of("*?[") != std::string_view::npos;
}

// arc writes the name of every file it stores to the terminal as it stands,
// so a byte outside printable ASCII would reach it as a control code.
bool HasUnprintable(std::string_view name) {
  for (char c : name) {
    if (c < 0x20 || c > 0x7E) return true;
  }
  return false;
}

std::string BaseName(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::string DirOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? "" : host_path.substr(0, slash + 1);
}

bool HasLowerCase(std::string_view name) {
  for (char c : name) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

void AddFile(ArcJob& job, const std::string& host_path) {
  const std::string base = BaseName(host_path);
  if (HasArcWildcard(base) || HasUnprintable(base) ||
      FileKindHost(host_path).kind != FileKind::kRegular ||
      IsSameFileHost(host_path, job.archive)) {
    job.skipped.push_back(host_path);
  } else {
    job.files.push_back(host_path);
  }
}

// A word that begins with "/" is a host path (as the words that the
// suite's run of a program expands are) and is taken as it is; any other
// word is a DOS name.
std::string HostPathOfWord(std::string_view word) {
  if (!word.empty() && word.front() == '/') return std::string(word);
  return HostPath(word);
}

}  // namespace

std::optional<ArcCommand> ArcCommandOf(std::string_view word) {
  if (word == "U" || word == "u") return ArcCommand::kUpdate;
  if (word == "M" || word == "m") return ArcCommand::kMove;
  return std::nullopt;
}

std::string ArchiveHostPath(std::string_view name) {
  std::string host = HostPathOfWord(name);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  const std::string base = BaseName(host);
  if (base.find('.') == std::string::npos || base == "." || base == "..") {
    const std::string dir = DirOf(host);
    const DirSearch existing = FindFiles(dir + base + ".arc", kAttrAny);
    host = existing.entries.empty() ? dir + base + (HasLowerCase(base) ? ".arc" : ".ARC")
                                    : existing.entries.front().host_path;
  }
  const FileKind kind = FileKindHost(host).kind;
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    ThrowDos(kErrAccessDenied, "archive", std::string(name), "not a regular file: " + host);
  }
  return host;
}

void AddJobFiles(ArcJob& job, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (!HasWildcard(word)) {
      AddFile(job, HostPathOfWord(word));
      continue;
    }
    const DirSearch search = FindFiles(word, 0);
    for (const DirEntry& entry : search.entries) AddFile(job, entry.host_path);
  }
}

std::vector<std::string> ArcStoreArguments(const ArcJob& job) {
  std::vector<std::string> arguments{job.command == ArcCommand::kUpdate ? "uw" : "aw", job.archive};
  arguments.insert(arguments.end(), job.files.begin(), job.files.end());
  return arguments;
}

std::vector<std::string> ArcPrintArguments(const ArcJob& job, const std::string& file) {
  return {"pw", job.archive, BaseName(file)};
}

bool IsStoredCopy(std::string_view printed, std::string_view file_bytes) {
  return printed.size() == file_bytes.size() + 1 && printed.back() == '\f' &&
         printed.substr(0, file_bytes.size()) == file_bytes;
}

}  // namespace sysopkit
