// Messages on the standard error.
//
// A message names files and settings, and a name comes from a disk, a
// directory, the command line or the environment: any of its bytes may be a
// control code. A message is therefore written with every byte outside
// printable ASCII (20h to 7Eh) as \xHH (lower-case hex digits), so that no
// name can move the cursor, retitle the window or otherwise reach the
// terminal as a command. A backslash stays as it is, so DOS paths keep their
// look. Every message of every program goes through WriteMessage.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace sysopkit {

// text with every byte outside 20h to 7Eh written as \xHH.
std::string EscapeUnprintable(std::string_view text);

// Writes one line "PROGRAM: TEXT" and a line end to err, escaped as
// EscapeUnprintable says, and flushes it.
void WriteMessage(std::FILE* err, std::string_view program, std::string_view text);

}  // namespace sysopkit
