// msgsplit and msgsort on their files: the parameters, the order of work
// between the message files, the names on the standard output, and the erase
// of each message file once its messages are out.
//
// A message file is erased only when everything it held, apart from its end
// lines that hold "/EX" and nothing else but blanks (spaces, tabs) before or
// after it, stands in the output files the run leaves, every
// output file of it is written, closed, in place and on disk, and the file at
// its name is still the one that was read, unchanged. What would be in no
// file keeps it, with one line on the standard error naming the message and
// what is missing, and the run goes on: an end line that holds more than
// "/EX" and blanks (a file of LF line ends is one such line), a message whose file a
// later one of the run replaced with other bytes (one name twice, in any
// case, after the mending or the cut), bytes after the Ctrl-Z that ends the
// text. Before a run ends with 0, the directory of each message file it
// erased is synced (once a directory), so that no erased file comes back
// after a power cut. msgsort
// erases neither file before both are split, since a message of the second
// may replace the file of one of the first. Any failure leaves the message
// files not yet erased where they are.
//
// Each message file is opened before anything is written, after its
// directory is locked as a rewrite in place locks it (a second run there is
// refused with 5), and held open to the end. Then the output directory is
// locked the same way, before anything is written there: two runs never
// write into one directory at once, each taking the other's files for ones
// from before it. A directory is locked once a run, whichever of them it
// is; an output directory that is not there is not locked, and the first
// output file fails on it. Only a missing one (no such
// file or path) ends the run silently, or in msgsort is passed over when it
// is the first; one that cannot be read (not a regular file, no owner read
// bit, an I/O error) is the run-time error. Failures raise DosError, Ctrl-C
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
