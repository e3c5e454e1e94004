#include "agemove/dated_move.h"

#include <cerrno>
#include <cstdio>

#include "common/ctrl_break.h"
#include "common/dir_search.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"
#include "common/held_signals.h"
#include "common/message.h"
#include "common/rewrite.h"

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

// The two directories of a pass, as found on the host.
struct Directories {
  bool same = false;             // one directory, however named
  bool one_file_system = false;  // a rename can move between them
};

Directories Compare(const std::string& in_host, const std::string& out_host) {
  Directories dirs;
  // A missing output directory is reported by the first move, as a rename
  // reports it.
  dirs.one_file_system = true;
  const std::optional<FileId> in_id = FileIdHost(in_host);
  const std::optional<FileId> out_id = FileIdHost(out_host);
  if (!in_id || !out_id) return dirs;
  dirs.same = *in_id == *out_id;
  dirs.one_file_system = in_id->device == out_id->device;
  return dirs;
}

// Moves one old file. Only a regular file, or a symbolic link (which a
// rename moves as a link, never opening what it leads to), ever moves: a
// FIFO, device or socket is never opened nor moved and stays, with a note.
// Within one file system a move is one rename, which never replaces a file;
// across file systems a regular file goes with MoveFileHost (a whole copy,
// then the erase), and a link stays, with a note.
void MoveOldFile(const DirEntry& entry, const std::string& to_host, const std::string& from_name,
                 const std::string& to_name, const Directories& dirs, std::FILE* out,
                 std::FILE* err) {
  const FileKindFound found = FileKindHost(entry.host_path, Links::kItself);
  if (found.kind == FileKind::kMissing)
    ThrowPathErrno(found.error, "move", from_name, entry.host_path);
  if (found.kind != FileKind::kRegular && found.kind != FileKind::kLink) {
    Note(out, err, from_name + " is " + NotRegularReason(found.mode) + ": left in place");
    return;
  }
  if (dirs.one_file_system) {
    if ((entry.attr & kAttrReadOnly) != 0)
      ThrowDos(kErrAccessDenied, "move", from_name, "read-only file");
    if (RenameNoReplace(entry.host_path, to_host)) return;
    const int e = errno;
    if (e == EEXIST) ThrowDos(kErrAccessDenied, "move", to_name, "file exists");
    if (e == ENOENT && FileKindHost(entry.host_path, Links::kItself).kind == FileKind::kMissing) {
      ThrowPathErrno(e, "move", from_name, entry.host_path);  // gone since the search
    }
    // One device number, yet two mounts (a bind mount): copy as across
    // file systems.
    if (e != EXDEV) ThrowPathErrno(e, "move", to_name, to_host);
  }
  if (found.kind == FileKind::kRegular) {
    MoveFileHost(entry.host_path, to_host, from_name, to_name);
    return;
  }
  Note(out, err,
       from_name + " is a link and the output directory is on another file system: left in place");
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
  const std::string out_host = HostDirectory(out_param);
  const Directories dirs = Compare(HostDirectory(in_param), out_host);
  if (dirs.same) {
    Note(out, err, "the output directory is the input directory: nothing is moved");
  }
  DirSearch search = FindFiles(in_param + "\\*.*", 0);
  // SIGTERM, SIGHUP and SIGQUIT wait for the file at hand, and every line
  // written before them reaches out first; Ctrl-C is found by CheckBreak.
  HeldSignals signals;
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
    if (!dirs.same && IsOld(file_date, today, *month_count)) {
      try {
        MoveOldFile(entry, out_host + entry.name, from_name, out_shown + entry.name, dirs, out,
                    err);
        moved = true;
      } catch (...) {
        FlushLines(out);
        throw;
      }
    }
    CheckBreak();
  }
  FlushLines(out);
  return 0;
}

}  // namespace sysopkit
