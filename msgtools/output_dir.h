// The directory the message tools write their output files to, one file per
// message, many in a row.
//
// Every output file goes through the rewrite service (rewrite.h). A file of
// a new name is made under that name, never replacing anything
// (BeginNewOutputFileHost; a file of that name that comes meanwhile is
// replaced as below). A file of a name that is already there is replaced:
// written beside it and renamed over it, so it is whole, old or new, at
// every instant. A failure or Ctrl-Break leaves no partial file; a
// crash may leave a new one partly written, but its message file is erased
// only after every file of it is on disk, so the next run writes it again.
// An existing file is found by its name without regard to case, as on a DOS
// disk, and replaced where it is. What may not be replaced is refused with
// DOS error 5 before anything is written: a directory, device, FIFO or
// socket, a read-only file, a symbolic link (never followed out of the
// directory) and a file the run reads (a message file). The files are not
// synced one by one: SyncOutputDir puts all of them on disk at once, before
// the message file that held them is erased.
//
// The directory is read at the first output file, so that an output
// directory that does not exist fails there, as creating that file would
// (DOS error 3). Every failure raises DosError naming the output file as
// shown, or CtrlBreak.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/file_ops.h"
#include "common/rewrite.h"

namespace sysopkit {

struct OutputDir {
  OutputDir() = default;
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;
  ~OutputDir() = default;  // the file not committed is abandoned, without raising

  std::string name;       // the directory as the sysop wrote it
  std::string host_path;  // where it is on the host
  bool opened = false;    // its names are read (at the first output file)
  // The names in the directory, by their upper-cased form (the first in byte
  // order when several differ only in case), and as they are.
  std::unordered_map<std::string, std::string> by_upper;
  std::unordered_set<std::string> exact;
  std::vector<FileId> kept;  // files never to be replaced
  bool written = false;      // a file has been put in place since the last sync

  // The output file being written: made under its new name, or replacing a
  // file of that name, through the rewrite service.
  std::string shown_name;  // as the standard output shows it
  std::string host_name;   // its name in the directory
  Rewrite rewrite;
};

// An output directory as the sysop wrote it; nothing is opened yet.
void SetOutputDir(OutputDir& dir, std::string_view name);

// Adds a file that no output file may replace (a message file of the run),
// given by its host path; a file that does not exist is ignored.
void KeepFile(OutputDir& dir, const std::string& host_path);

// Begins the output file file_name (one name, no directory part), shown as
// shown_name: checks what has that name now and makes the new file's copy.
void BeginMessageOutput(OutputDir& dir, std::string_view file_name, std::string_view shown_name);

// Writes line and CR LF to the output file.
void WriteMessageLine(OutputDir& dir, std::string_view line);

// Writes the rest and puts the file in place under its name.
void CommitMessageOutput(OutputDir& dir);

// Drops the output file begun and not committed; never raises.
void AbandonMessageOutput(OutputDir& dir) noexcept;

// Puts every output file put in place so far on disk (one syncfs of the
// directory's file system); nothing when none was.
void SyncOutputDir(OutputDir& dir);

}  // namespace sysopkit
