#include "agemove/dated_move.h"

#include <cerrno>
#include <sys/stat.h>

#include "agemove/held_signals.h"
#include "agemove/move_file.h"
#include "common/console.h"
#include "common/dir_search.h"
#include "common/dos_error.h"
#include "common/dos_name.h"

namespace sysopkit {
namespace {

constexpr std::string_view kUsage1 = "Must include a DOS subdirectory for in and outfiles and";
constexpr std::string_view kUsage2 = "number of months";
constexpr std::string_view kInvalidMonth = "Invalid month";

// Writes text to out. A write that fails (a full disk holding the
// redirected output) ends the program as any failed write does.
void Emit(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) ThrowErrno(errno, "write", "");
}

void EmitLine(std::FILE* out, std::string_view text) {
  std::string line(text);
  line += '\n';
  Emit(out, line);
}

// Brings every line written so far to out.
void FlushLines(std::FILE* out) {
  if (std::fflush(out) != 0) ThrowErrno(errno, "write", "");
}

// The files between two looks for a signal that ends the program.
constexpr std::size_t kSignalLookInterval = 64;

// The host path of a directory parameter, ending in "/".
std::string HostDirectory(std::string_view param) {
  std::string host = HostPath(std::string(param) + "\\");
  if (host.empty()) host = "./";
  if (host.back() != '/') host += '/';
  return host;
}

bool IsSameDirectory(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Moves one old file; a file that only a rename could move, on another file
// system, stays with a note.
void MoveOldFile(const std::string& from_host, const std::string& to_host, const std::string& shown,
                 std::FILE* err) {
  if (MoveFile(from_host, to_host) == MoveOutcome::kLeftInPlace) {
    std::fprintf(err,
                 "agemove: %s is not a regular file and the output directory is on another "
                 "file system: left in place\n",
                 shown.c_str());
    std::fflush(err);
  }
}

}  // namespace

std::string ShownDirectory(std::string_view param) {
  std::string shown(param);
  shown += param.empty() || param.find('\\') != std::string_view::npos ? '\\' : '/';
  return shown;
}

std::string PrintableName(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0x0F];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

int RunAgemove(const std::vector<std::string>& params, Date today, std::FILE* out, std::FILE* err) {
  if (params.size() != 3) {
    EmitLine(out, kUsage1);
    EmitLine(out, kUsage2);
    return 0;
  }
  const std::string& in_param = params[0];
  const std::string& out_param = params[2];
  std::optional<std::int16_t> month_count = ParseMonthCount(params[1]);
  if (!month_count) {
    EmitLine(out, kInvalidMonth);
    return 0;
  }
  EmitLine(out, std::to_string(*month_count));

  const std::string in_shown = PrintableName(ShownDirectory(in_param));
  const std::string in_host = HostDirectory(in_param);
  const std::string out_host = HostDirectory(out_param);
  const bool same_directory = IsSameDirectory(in_host, out_host);
  if (same_directory) {
    std::fprintf(err, "agemove: the output directory is the input directory: nothing is moved\n");
    std::fflush(err);
  }
  const std::string today_text = DateText(today) + "      ";
  DirSearch search = FindFiles(in_param + "\\*.*", 0);
  // A signal that ends the program waits for the file at hand, and every
  // line written before it reaches out first.
  HeldSignals signals;
  std::size_t examined = 0;
  for (const DirEntry& entry : search.entries) {
    if (++examined % kSignalLookInterval == 0 && signals.Arrived()) {
      FlushLines(out);
      throw CtrlBreak{};
    }
    const std::string shown = in_shown + PrintableName(entry.name);
    const Date file_date = FileDateOf(entry.time);
    EmitLine(out, shown + "   " + today_text + DateText(file_date));
    if (!same_directory && IsOld(file_date, today, *month_count)) {
      try {
        MoveOldFile(in_host + entry.name, out_host + entry.name, shown, err);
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
