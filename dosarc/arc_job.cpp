/*
 * Works out what an arc run is given and judges afterwards whether a file was stored intact. Words
 * from the command line become host paths, and each candidate file lands either in the job's list
 * of files or, with a reason, in its list of skipped ones. The argument builders then turn the job
 * into arc command lines, one to store and one to print a member back. The printed bytes are
 * compared with the file's own to give a finding and its message. The job's archive path must be
 * set before files are added, since candidates are compared with it.
 */
#include "dosarc/arc_job.h"

#include <cerrno>
#include <cstring>

#include "common/files/dir_search.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_id.h"
#include "common/files/file_kind.h"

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
    // Where char is signed, bytes from 80h up are negative and caught by the first test; where it
    // is unsigned, the second test catches them.
    if (c < 0x20 || c > 0x7E) return true;
  }
  return false;
}

std::string BaseName(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

// Keeps the trailing slash, so DirOf + BaseName gives the path back: "/a/b" splits into "/a/" and
// "b", and "b" into "" and "b".
std::string DirOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? "" : host_path.substr(0, slash + 1);
}

// The longest member name an ARC archive holds: a DOS name, 8 + "." + 3.
constexpr std::size_t kMaxMemberName = 12;

bool HasLowerCase(std::string_view name) {
  for (char c : name) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// Why the file at host_path is not to be stored; nullopt when it is.
std::optional<PassOver> PassOverOf(const ArcJob& job, const std::string& host_path) {
  const std::string base = BaseName(host_path);
  if (FileKindHost(host_path).kind != FileKind::kRegular) return PassOver::kNotRegular;
  if (IsSameFileHost(host_path, job.archive)) return PassOver::kTheArchive;
  if (HasUnprintable(base)) return PassOver::kUnprintable;
  if (HasArcWildcard(base)) return PassOver::kArcWildcard;
  if (base.size() > kMaxMemberName) return PassOver::kNameTooLong;
  return std::nullopt;
}

void AddFile(ArcJob& job, const std::string& host_path) {
  if (const std::optional<PassOver> why = PassOverOf(job, host_path)) {
    job.skipped.push_back({host_path, *why});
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

std::string_view PassOverReason(PassOver why) {
  switch (why) {
    case PassOver::kNotRegular: return "not a regular file";
    case PassOver::kTheArchive: return "it is the archive";
    case PassOver::kNameTooLong:
      return "a name longer than 12 characters, which an ARC archive cannot hold; the file stays";
    case PassOver::kArcWildcard: return "a name that arc would read as a wildcard; the file stays";
    case PassOver::kUnprintable:
      return "a name that arc would show as control codes; the file stays";
  }
  return "";
}

bool KeepsAFile(PassOver why) {
  // True for the reasons that concern only the name. A new PassOver value counts as keeping a file
  // unless it is excluded here.
  return why != PassOver::kNotRegular && why != PassOver::kTheArchive;
}

std::optional<ArcCommand> ArcCommandOf(std::string_view word) {
  if (word == "U" || word == "u") return ArcCommand::kUpdate;
  if (word == "M" || word == "m") return ArcCommand::kMove;
  return std::nullopt;
}

std::string ArchiveHostPath(std::string_view name) {
  std::string host = HostPathOfWord(name);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  const std::string base = BaseName(host);
  // "." and ".." contain a dot but no extension, so they are named apart.
  if (base.find('.') == std::string::npos || base == "." || base == "..") {
    const std::string dir = DirOf(host);
    const DirSearch existing = FindFiles(dir + base + ".arc", kAttrAny);
    // An existing match supplies its own spelling. Otherwise the case follows the name:
    // "/tmp/BACKUP" gives "/tmp/BACKUP.ARC", while one lower-case letter, as in "/tmp/Backup",
    // gives ".arc".
    host = existing.entries.empty() ? dir + base + (HasLowerCase(base) ? ".arc" : ".ARC")
                                    : existing.entries.front().host_path;
  }
  const FileKind kind = FileKindHost(host).kind;
  // A missing archive is accepted, so a job can name a new one.
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    ThrowDos(kErrAccessDenied, "archive", std::string(name), "not a regular file: " + host);
  }
  return host;
}

void AddJobFiles(ArcJob& job, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (!HasWildcard(word)) {
      // A plain word is not searched for: a missing file ends up in skipped as kNotRegular,
      // whereas a wildcard without matches adds nothing.
      AddFile(job, HostPathOfWord(word));
      continue;
    }
    const DirSearch search = FindFiles(word, 0);
    for (const DirEntry& entry : search.entries) AddFile(job, entry.host_path);
  }
}

std::vector<std::string> ArcStoreArguments(const ArcJob& job) {
  // A move is passed to arc as a plain add, "aw".
  std::vector<std::string> arguments{job.command == ArcCommand::kUpdate ? "uw" : "aw", job.archive};
  arguments.insert(arguments.end(), job.files.begin(), job.files.end());
  return arguments;
}

std::vector<std::string> ArcPrintArguments(const ArcJob& job, const std::string& file) {
  // Files are stored by host path but asked for by base name alone.
  return {"pw", job.archive, BaseName(file)};
}

bool IsStoredCopy(std::string_view printed, std::string_view file_bytes) {
  // The printed member must be the file's bytes plus one form feed: "abc" needs the 4 bytes
  // "abc\f", and an empty file just "\f". The size test goes first, so back() is never called on
  // empty output.
  return printed.size() == file_bytes.size() + 1 && printed.back() == '\f' &&
         printed.substr(0, file_bytes.size()) == file_bytes;
}

StoredCopy CompareStoredCopy(int print_status, std::string_view printed,
                             const std::optional<std::string>& file_bytes) {
  // A failed print decides before the file is considered, so kNone is given even when the file
  // could not be read either.
  if (print_status != 0) return StoredCopy::kNone;
  if (!file_bytes) return StoredCopy::kUnreadable;
  return IsStoredCopy(printed, *file_bytes) ? StoredCopy::kSame : StoredCopy::kDiffers;
}

std::string_view StaysReason(StoredCopy finding) {
  switch (finding) {
    case StoredCopy::kSame: return "";
    case StoredCopy::kDiffers: return "the copy in the archive differs from the file";
    case StoredCopy::kNone: return "the archive holds no copy of it";
    case StoredCopy::kUnreadable:
      return "it could not be read to be compared with the archive's copy";
  }
  return "";
}

}  // namespace sysopkit
