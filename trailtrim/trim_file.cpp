#include "trailtrim/trim_file.h"

#include <sys/stat.h>

#include "common/bounded_string.h"
#include "common/console.h"
#include "common/dos_error.h"
#include "common/dos_name.h"
#include "common/file_ops.h"

namespace sysopkit {
namespace {

// Lines copied between two looks for Ctrl-Break: thousands of lines take far
// less than the tenth of a second in which Ctrl-Break must end the copy.
constexpr unsigned kLinesPerBreakCheck = 1024;

// True when both names reach one file (a link, or a name spelled another way).
bool IsSameFile(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  return stat(HostPath(a).c_str(), &sa) == 0 && stat(HostPath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string TempNameFor(std::string_view file_name) {
  return DirPart(file_name) + std::string(kTempName);
}

bool IsTempName(std::string_view file_name) {
  return UpperCase(BarePart(file_name)) == UpperCase(kTempName);
}

void CopyTrimmed(TextFile& in, TextFile& out) {
  std::string spill;  // a line that crosses the end of the read buffer
  for (unsigned lines = 1; !IsEof(in); ++lines) {
    WriteLine(out, StripTrailingBlanks(ReadLineView(in, spill)));
    if (lines % kLinesPerBreakCheck == 0) CheckBreak();
  }
  CheckBreak();
}

void TrimFile(std::string_view file_name) {
  // An empty name would read the standard input.
  if (file_name.empty()) ThrowDos(kErrFileNotFound, "open", "", "no file name given");
  std::string name = FollowSymlink(file_name);
  std::string temp = TempNameFor(name);
  if (IsTempName(name) || IsSameFile(name, temp)) {
    ThrowDos(kErrAccessDenied, "clean", name,
             "refused: that is the temporary file \"temp##_.@@@\" the cleaned copy goes to");
  }
  TextFile in = OpenForReading(name);
  TextFile out = CreateReplacement(temp);
  try {
    CopyTrimmed(in, out);
    Close(in);
    Close(out);
  } catch (...) {
    // The file was only read; the partial copy goes, unwritten data with it.
    { TextFile discarded = std::move(out); }
    try {
      EraseFile(temp);
    } catch (const DosError&) {
    }
    throw;
  }
  try {
    ReplaceFile(temp, name);
  } catch (DosError& error) {
    struct stat st {};
    if (stat(HostPath(temp).c_str(), &st) == 0) error.reason += "; the cleaned copy is in " + temp;
    throw;
  }
}

}  // namespace sysopkit
