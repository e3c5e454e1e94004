// Cleaning a text file of its trailing blanks, in place, losing nothing.
//
// The cleaned copy is written to "temp##_.@@@" in the directory of the file
// being cleaned, then put in the file's place with ReplaceFile (one atomic
// rename on one file system; the file keeps its permission bits). At every
// moment the file is whole, as it was or cleaned. Lines of any length are
// copied whole. Every failure raises DosError (or CtrlBreak), which only main
// turns into the report and the exit code.
#pragma once

#include <string>
#include <string_view>

#include "common/text_file.h"

namespace sysopkit {

// The temporary file's own name.
constexpr std::string_view kTempName = "temp##_.@@@";

// kTempName in the directory part of file_name ("sub\X.TXT" gives
// "sub\temp##_.@@@").
std::string TempNameFor(std::string_view file_name);

// True when the name without its directory part is kTempName, in any case.
bool IsTempName(std::string_view file_name);

// Copies every line of in, the last one included, to out without the blanks
// (20h) at its end, each followed by CR LF; a Ctrl-Z ends the text. Checks
// for Ctrl-Break every thousand lines and at the end.
void CopyTrimmed(TextFile& in, TextFile& out);

// Cleans the file file_name; a symbolic link stays a link, and the file it
// leads to is cleaned in that file's directory. Raises DosError: 2 for an
// empty name or a missing file, 3 for a missing directory (nothing created);
// 5 for a name that is, or is the same file as, the temporary file (nothing
// touched); 5 for a read-only temporary file (file untouched); 5 for a
// read-only file, which stays as it was while the temporary file keeps the
// cleaned copy. A failed write (101) or Ctrl-Break removes the partial copy
// and leaves the file as it was.
void TrimFile(std::string_view file_name);

}  // namespace sysopkit
