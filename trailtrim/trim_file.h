// Cleaning a text file of its trailing blanks, in place, losing nothing.
//
// The cleaned copy is written to "temp##_.@@@" in the directory of the file
// being cleaned and put in the file's place by the rewrite service
// (rewrite.h), whose clean-up rule holds: at every moment the file is whole,
// as it was or cleaned, and no partial copy outlives a failure or
// Ctrl-Break. Lines of any length are copied whole. Every failure raises
// DosError (or CtrlBreak), which only main turns into the report and the
// exit code.
#pragma once

#include <string>
#include <string_view>

#include "common/files/text_file.h"

namespace sysopkit {

// The temporary file's own name.
constexpr std::string_view kTempName = "temp##_.@@@";

// Copies every line of in, the last one included, to out without the blanks
// (20h) at its end, each followed by CR LF; a Ctrl-Z ends the text. Works
// through in's buffer a block at a time, the clean lines built straight in
// out's buffer (a long clean span written from in's), and checks for
// Ctrl-Break at every block (a few hundred lines) and at the end.
void CopyTrimmed(TextFile& in, TextFile& out);

// Cleans the file file_name; a symbolic link stays a link, and the file it
// leads to is cleaned in that file's directory. Raises DosError: 2 for an
// empty name or a missing file, 3 for a missing directory (nothing created);
// 5 for a name that is not a regular file, or is (or leads to, or is the same
// file as) the temporary file, or while another run is at work in the
// directory (nothing touched); 5 for a read-only temporary file (file
// untouched); 5 for a read-only file, which stays as it was while the
// temporary file keeps the cleaned copy. A failed write (101) or Ctrl-Break
// removes the partial copy and leaves the file as it was.
void TrimFile(std::string_view file_name);

}  // namespace sysopkit
