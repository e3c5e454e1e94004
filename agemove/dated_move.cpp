#include "agemove/dated_move.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

#include "common/host/bounded_string.h"
#include "common/signals/ctrl_break.h"
#include "common/files/dir_search.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_id.h"
#include "common/files/file_kind.h"
#include "common/files/file_policy.h"
#include "common/signals/held_signals.h"
#include "common/replace/dirty_directories.h"
#include "common/replace/leftover_temps.h"
#include "common/host/message.h"
#include "common/replace/move_file.h"
#include "common/replace/rewrite.h"

namespace sysopkit {
namespace {

constexpr std::string_view kUsage1 = "Must include a DOS subdirectory for in and outfiles and";
constexpr std::string_view kUsage2 = "number of months";
constexpr std::string_view kInvalidMonth = "Invalid month";

// The files between two looks for SIGTERM, SIGHUP or SIGQUIT when none moves.
constexpr std::size_t kSignalLookInterval = 64;

// Writes a line to out. A write that fails (a full disk holding the
// redirected output) ends the program as any failed write does; one that
// Ctrl-C cuts short ends it as Ctrl-C does.
void EmitLine(std::FILE* out, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::string_view left = line;
  while (!left.empty()) {
    left.remove_prefix(std::fwrite(left.data(), 1, left.size(), out));
    if (left.empty()) break;
    const int e = errno;
    if (!BreakOrRetry(e)) ThrowErrno(e, "write", "");
    std::clearerr(out);
  }
}

// Brings every line written so far to out.
void FlushLines(std::FILE* out) {
  while (std::fflush(out) != 0) {
    const int e = errno;
    if (!BreakOrRetry(e)) ThrowErrno(e, "write", "");
    std::clearerr(out);
  }
}

// A note on err, after the lines written so far, so that the two keep their
// order in one log.
void Note(std::FILE* out, std::FILE* err, std::string_view text) {
  FlushLines(out);
  WriteMessage(err, "agemove", text);
}

// The host path of a directory parameter, ending in "/".
std::string HostDirectory(std::string_view param) {
  std::string host = HostPath(std::string(param) + "\\");
  if (host.empty()) host = "./";
  if (host.back() != '/') host += '/';
  return host;
}

// True when the two directory host paths name one directory, however named.
bool SameDirectory(const std::string& in_host, const std::string& out_host) {
  // A missing output directory is reported by the first move, as a rename
  // reports it.
  const std::optional<FileId> in_id = FileIdHost(in_host);
  const std::optional<FileId> out_id = FileIdHost(out_host);
  return in_id && out_id && *in_id == *out_id;
}

// A directory lock the pass holds.
struct HeldLock {
  Descriptor fd;
  std::string shown;  // the directory as the sysop wrote it
};

// The locks a rewrite in place takes, on the input and the output
// directory (one lock when they are one), held for the whole pass, so that a
// second run, or a rewrite in place there, is refused: DOS error 5, "another
// run is at work in this directory". They are taken in the order of the
// directories' FileIds, so that of two runs that want the same two, one
// gets both. An input directory that is missing (or no directory) takes
// none at all, as nothing can move; a missing output directory takes none,
// and a move there reports it.
std::vector<HeldLock> LockDirectories(const std::string& in_host, const std::string& in_shown,
                                      const std::string& out_host, const std::string& out_shown) {
  struct Dir {
    FileId id;
    const std::string* host;
    const std::string* shown;
  };
  const std::optional<FileId> in_id = FileIdHost(in_host);
  if (!in_id || FileKindHost(in_host).kind != FileKind::kDirectory) return {};
  std::vector<Dir> dirs{{*in_id, &in_host, &in_shown}};
  if (const std::optional<FileId> out_id = FileIdHost(out_host); out_id && !(*out_id == *in_id)) {
    dirs.push_back({*out_id, &out_host, &out_shown});
  }
  std::sort(dirs.begin(), dirs.end(), [](const Dir& a, const Dir& b) {
    return a.id.device != b.id.device ? a.id.device < b.id.device : a.id.inode < b.id.inode;
  });
  std::vector<HeldLock> locks;
  for (const Dir& dir : dirs) {
    try {
      locks.push_back({LockDirectoryHost(*dir.host, *dir.shown), *dir.shown});
    } catch (const DosError& error) {
      if (error.code == kErrFileNotFound || error.code == kErrPathNotFound) continue;
      // The lock is the one a rewrite takes; the refusal is of a move here.
      if (error.operation == "rewrite") {
        throw DosError(error.code, "move", error.file, error.reason);
      }
      throw;
    }
  }
  return locks;
}

// Gives the locks back at the end of the pass, as a rewrite does: a close
// that fails is reported.
void ReleaseLocks(std::vector<HeldLock>& locks) {
  for (HeldLock& lock : locks) {
    if (const int err = Close(lock.fd); err != 0) ThrowErrno(err, "close", lock.shown);
  }
}

// The names of the output directory, read at the first old file, by which a
// file moved there finds a file of its name without regard to case, as on a
// DOS disk, with no look at the disk for each file.
struct OutputNames {
  bool read = false;
  struct Folded {
    std::string name;      // the first name in byte order that folds to it
    bool several = false;  // more than one name of the directory folds to it
  };
  std::unordered_map<std::string, Folded> by_upper;  // each name upper-cased
  // The names this pass put there: a later file of the pass never replaces
  // one (its original is erased already).
  std::unordered_set<std::string> moved_in;
};

void Remember(OutputNames& names, const std::string& upper, const std::string& name) {
  auto [it, added] = names.by_upper.try_emplace(upper, OutputNames::Folded{name});
  if (added || it->second.name == name) return;
  it->second.several = true;
  if (name < it->second.name) it->second.name = name;
}

// The name in the output directory that the file named bare goes to: the
// file of that name when there is one, else one whose name differs only in
// case (the first in byte order), else bare as it is. A name that comes or
// goes there during the pass is met by the move as it finds it.
std::string LandingName(OutputNames& names, const std::string& out_host, const std::string& bare,
                        const std::string& upper, const std::string& shown) {
  if (!names.read) {
    names.read = true;
    // A missing output directory is reported by the move, as a rename
    // reports it.
    if (FileKindHost(out_host).kind == FileKind::kDirectory) {
      for (const std::string& name : DirectoryNamesHost(out_host, "search", shown)) {
        Remember(names, UpperCase(name), name);
      }
    }
  }
  const auto found = names.by_upper.find(upper);
  if (found == names.by_upper.end()) return bare;
  struct stat st {};
  if (found->second.several && lstat((out_host + bare).c_str(), &st) == 0) return bare;
  return found->second.name;
}

// Moves one old file with MoveFileHost (move_file.h), whose rules are
// agemove's: a regular file, or a symbolic link as a link, replacing a
// regular file of its name in the output directory (LandingName). A FIFO,
// device or socket is never opened nor moved: it stays, with a note; so
// does a link where the output directory is on another file system, a file
// that is the file of its name there already, and one whose name there is
// that of a file this pass moved in.
void MoveOldFile(const DirEntry& entry, OutputNames& names, const std::string& out_host,
                 const std::string& out_shown, const std::string& from_name,
                 DirtyDirectories& changed, std::FILE* out, std::FILE* err) {
  const std::string upper = UpperCase(entry.name);
  const std::string landing =
      LandingName(names, out_host, entry.name, upper, out_shown + entry.name);
  const std::string to_name = out_shown + landing;
  if (names.moved_in.count(landing) != 0) {
    Note(out, err,
         from_name + " would replace " + to_name + ", which this run moved there: left in place");
    return;
  }
  MoveRules rules;
  rules.not_regular_stays = true;
  rules.replace_existing = true;
  switch (MoveFileHost(entry.host_path, out_host + landing, from_name, to_name, rules)) {
    case Moved::kMoved:
      // Every move of the pass changes the same two directories: noted at
      // the first, the new name's first, as it is synced first (see
      // dirty_directories.h).
      if (changed.dirs.empty()) {
        AddDirectoryOf(changed, out_host + landing, to_name);
        AddDirectoryOf(changed, entry.host_path, from_name);
      }
      Remember(names, upper, landing);
      names.moved_in.insert(landing);
      return;
    case Moved::kNotRegularStays:
      Note(out, err,
           from_name + " is " +
               NotRegularReason(FileKindHost(entry.host_path, Links::kItself).mode) +
               ": left in place");
      return;
    case Moved::kLinkStays:
      Note(out, err,
           from_name +
               " is a link and the output directory is on another file system: left in place");
      return;
    case Moved::kSameFileStays:
      Note(out, err, from_name + " is the file " + to_name + " already: left in place");
      return;
  }
}

}  // namespace

int RunAgemove(const std::vector<std::string>& params, Date today, std::FILE* out, std::FILE* err) {
  if (params.size() != 3) {
    EmitLine(out, kUsage1);
    EmitLine(out, kUsage2);
    FlushLines(out);
    return 0;
  }
  const std::string& in_param = params[0];
  const std::string& out_param = params[2];
  std::optional<std::int16_t> month_count = ParseMonthCount(params[1]);
  if (!month_count) {
    EmitLine(out, kInvalidMonth);
    FlushLines(out);
    return 0;
  }
  EmitLine(out, std::to_string(*month_count));

  const std::string in_shown = ShownDirectory(in_param);
  const std::string out_shown = ShownDirectory(out_param);
  const std::string in_host = HostDirectory(in_param);
  const std::string out_host = HostDirectory(out_param);
  std::vector<HeldLock> locks;
  try {
    locks = LockDirectories(in_host, in_shown, out_host, out_shown);
  } catch (...) {
    FlushLines(out);
    throw;
  }
  const bool same = SameDirectory(in_host, out_host);
  if (same) {
    Note(out, err, "the output directory is the input directory: nothing is moved");
  } else if (FileKindHost(in_host).kind == FileKind::kDirectory) {
    // A copy across file systems that a killed run left in the output
    // directory goes before this run makes its own.
    RemoveEndedTemporaries(out_host);
  }
  DirSearch search = FindFiles(in_param + "\\*.*", 0);
  // SIGTERM, SIGHUP and SIGQUIT wait for the file at hand, and every line
  // written before them reaches out first; Ctrl-C is found by CheckBreak.
  HeldSignals signals;
  OutputNames out_names;
  DirtyDirectories changed;  // by a move, synced once each at the end
  std::size_t examined = 0;
  bool moved = false;  // a move, perhaps a long copy, since the last look
  for (const DirEntry& entry : search.entries) {
    ++examined;
    if ((moved || examined % kSignalLookInterval == 0) && signals.Arrived()) {
      FlushLines(out);
      throw CtrlBreak{};
    }
    moved = false;
    const std::string from_name = in_shown + entry.name;
    const Date file_date = FileDateOf(entry.time);
    EmitLine(out, EscapeUnprintable(from_name) + "   " + DatesText(today, file_date));
    if (!same && IsOld(file_date, today, *month_count)) {
      try {
        MoveOldFile(entry, out_names, out_host, out_shown, from_name, changed, out, err);
        moved = true;
      } catch (...) {
        FlushLines(out);
        throw;
      }
    }
    CheckBreak();
  }
  FlushLines(out);
  SyncDirectories(changed);
  ReleaseLocks(locks);
  return 0;
}

}  // namespace sysopkit
