// DOS names on the host.
//
// "\" and "/" both separate directories. A name that begins with "\" (or a
// drive letter, ":" and "\") is rooted at SYSOPKIT_ROOT (default "/"); a name
// that begins with "/" is a host absolute path; any other name (a drive letter
// and ":" without "\" too) is relative to the current directory. Each part of
// the name that does not exist as written is looked up without regard to case;
// a part that is found neither way keeps its spelling, so new files are
// created with the name as written.
#pragma once

#include <string>
#include <string_view>

namespace sysopkit {

// The host path for a DOS name. A path that does not exist maps as written,
// and the operation that uses it reports the error. A trailing separator is
// kept as "/"; the empty name and a bare drive ("A:") give "". A directory
// that must be looked in and is there but cannot be read (ReadHostDirectory,
// host_dir.h) raises DosError ("search", the name, the host's reason), so a
// name is never taken as missing because its directory failed.
std::string HostPath(std::string_view dos_name);

// The host path of the bare name in the host directory dir (taken as it
// is, never mapped again): the entry of dir that matches it without regard
// to case (the first in byte order), spelled as the entry is, or the name as
// written when none does. Raises as HostPath when dir cannot be read.
std::string HostPathIn(const std::string& dir, std::string_view bare);

// The directory part of a DOS name, including its last separator ("" when
// there is none): "\BBS\OLDMAIL\*.MAI" gives "\BBS\OLDMAIL\", "A:X" gives "A:".
std::string DirPart(std::string_view dos_name);

// The name without its directory part: "\BBS\OLDMAIL\*.MAI" gives "*.MAI".
std::string BarePart(std::string_view dos_name);

// True when the name begins with a drive letter and ":" ("A:", "c:\\BBS").
bool HasDriveLetter(std::string_view dos_name);

// A directory parameter as a program shows it before the names of its
// files: the parameter as the sysop wrote it, then "\" when it holds a "\"
// (or is empty, the root) and "/" otherwise. Nothing is taken off: "MSGS\"
// gives "MSGS\\".
std::string ShownDirectory(std::string_view param);

}  // namespace sysopkit
