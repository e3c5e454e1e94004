// The directory the message tools write their output files to.
//
// Each output file is written to a temporary file in the directory (a name
// of this run's own, beginning with "."), closed, and renamed over its name,
// so a file of that name is replaced whole or not at all, and a failure or
// Ctrl-Break removes the partial copy. An existing file is found by its name
// without regard to case, as on a DOS disk, and replaced where it is; it may
// be a regular file or a symbolic link (the link is replaced, never written
// through), never a directory, device, FIFO or socket, a read-only file or
// one of the files the run reads (all refused with DOS error 5). The files
// are not synced one by one: SyncOutputDir puts all of them on disk at once
// before the message file that held them is erased.
//
// The directory is opened at the first output file, so that an output
// directory that does not exist fails there, as creating that file would
// (DOS error 3). Every failure raises DosError naming the output file as
// shown.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sysopkit {

struct OutputDir {
  OutputDir() = default;
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;
  ~OutputDir();  // removes a partial file and closes, without raising

  std::string name;       // the directory as the sysop wrote it
  std::string host_path;  // where it is on the host
  int fd = -1;            // the open directory, -1 until the first output file
  // The names in the directory, by their upper-cased form (the first in byte
  // order when several differ only in case), and as they are.
  std::unordered_map<std::string, std::string> by_upper;
  std::unordered_set<std::string> exact;
  std::vector<std::pair<dev_t, ino_t>> kept;  // files never to be replaced
  bool written = false;   // an output file has been put in place since the last sync

  // The output file being written.
  std::string shown_name;  // as the standard output shows it
  std::string host_name;   // its name in the directory
  std::string temp_name;   // the temporary file it is written to
  int temp_fd = -1;
  std::string pending;     // bytes not yet written
};

// An output directory as the sysop wrote it; nothing is opened yet.
void SetOutputDir(OutputDir& dir, std::string_view name);

// Adds a file that no output file may replace (a message file of the run),
// given by its host path; a file that does not exist is ignored.
void KeepFile(OutputDir& dir, const std::string& host_path);

// Starts the output file file_name (one name, no directory part), shown as
// shown_name: checks what has that name now and creates the temporary file.
void BeginOutputFile(OutputDir& dir, std::string_view file_name, std::string_view shown_name);

// Writes line and CR LF to the output file.
void WriteOutputLine(OutputDir& dir, std::string_view line);

// Writes the rest, closes the temporary file and renames it over the name.
void EndOutputFile(OutputDir& dir);

// Removes the output file begun and not ended; never raises.
void DiscardOutputFile(OutputDir& dir) noexcept;

// Puts every output file put in place so far on disk (one syncfs of the
// directory's file system); nothing when none was.
void SyncOutputDir(OutputDir& dir);

}  // namespace sysopkit
