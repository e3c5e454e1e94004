// The names of the message tools' output files.
//
// A message's name comes from a file that came over the air, and it becomes
// a file name; whatever it holds, the file lands in the output directory and
// nowhere else. The name shown on the standard output is the directory as
// ShownDirectory (dos_name.h) shows it, and the file's name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sysopkit {

// The longest name shown for an output file (directory, separator and file
// name), as the programs have always cut it...
constexpr std::size_t kOutNameMax = 60;
// ...but a long directory never cuts a file name to less than the length of
// a whole DOS file name.
constexpr std::size_t kFileNameMin = 12;

// name made fit to be one file name in a directory: every "/", "\", NUL and
// other control byte (01h to 1Fh, 7Fh) becomes "_", and so does each byte of
// a name that is "." or ".."; the empty name becomes "_".
std::string SafeFileName(std::string_view name);

// The file name of a message's output file: letter and the message's name,
// cut so that the shown directory (of shown_dir_length bytes) and the file
// name hold at most kOutNameMax bytes together, but to no fewer than
// kFileNameMin bytes; then made safe with SafeFileName.
std::string OutputFileName(char letter, std::string_view message_name,
                           std::size_t shown_dir_length);

}  // namespace sysopkit
