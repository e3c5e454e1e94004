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
#include "common/move_file.h"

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

// Moves one old file with MoveFileHost (move_file.h), whose rules are
// agemove's: a regular file, or a symbolic link as a link, never replacing a
// file. A FIFO, device or socket is never opened nor moved: it stays, with a
// note; so does a link where the output directory is on another file system.
void MoveOldFile(const DirEntry& entry, const std::string& to_host, const std::string& from_name,
                 const std::string& to_name, std::FILE* out, std::FILE* err) {
  MoveRules rules;
  rules.not_regular_stays = true;
  switch (MoveFileHost(entry.host_path, to_host, from_name, to_name, rules)) {
    case Moved::kMoved: return;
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
  const std::string out_host = HostDirectory(out_param);
  const bool same = SameDirectory(HostDirectory(in_param), out_host);
  if (same) {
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
    if (!same && IsOld(file_date, today, *month_count)) {
      try {
        MoveOldFile(entry, out_host + entry.name, from_name, out_shown + entry.name, out, err);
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
