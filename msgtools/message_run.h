// msgsplit and msgsort on their files: the parameters, the order of work
// between the message files, the names on the standard output, and the erase
// of each message file once its messages are out.
//
// A message file is erased only when every output file of it is written,
// closed, in place and on disk, and the file at its name is still the one
// that was read, unchanged; any failure before that leaves it where it is.
// One that holds bytes after the Ctrl-Z that ends its text is kept too (with
// a line on the standard error), since those bytes are in no message. A
// message file that cannot be opened (missing, a bad path, a directory or
// anything but a regular file, unreadable) ends the run silently, or in
// msgsort is skipped when it is the first. Failures raise DosError, Ctrl-C
// raises CtrlBreak (the partial output file is removed first); only main
// turns them into the report and the exit code.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sysopkit {

// The usage lines, written when the parameter count is wrong.
constexpr const char* kMsgsplitUsage =
    "Program terminated...Input file and output directory must be provided.";
constexpr const char* kMsgsortUsage = "Program terminated...need 4 paramaters";

// The longest callsign msgsort compares.
constexpr std::size_t kCallMax = 6;

// msgsplit MESSAGEFILE OUTDIR: each message to OUTDIR\T<name>. Names go to
// out, notices to err. Gives the exit code.
int RunMsgsplit(const std::vector<std::string>& params, std::FILE* out, std::FILE* err);

// msgsort FIRST SECOND CALL OUTDIR: the messages of both files to
// OUTDIR\M<name> (from or to CALL) or OUTDIR\U<name>. Gives the exit code.
int RunMsgsort(const std::vector<std::string>& params, std::FILE* out, std::FILE* err);

}  // namespace sysopkit
