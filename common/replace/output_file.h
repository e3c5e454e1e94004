// An output file: a file created, or one of the same name replaced, with
// what the program writes to out() (a listing, a found line's copy, a
// message of a split), through a temporary file of a name of its own beside
// it (".sysopkit-PID-N.tmp", hidden), renamed over the name when committed.
//
// The rule (regular files only, links followed, the clean-up rule) is
// rewrite_rule.h's. An output file adds: a read-only file of that name is
// refused with 5 before anything is created. "LPT1" (the printer) and ""
// (the standard output) keep their meaning: out() writes to them directly,
// there is no copy (temp_host() is empty), committing closes it and an
// abandon keeps the lines written.
//
// Committed with options.sync off, a copy is renamed over its file before
// its data is on disk: a power cut may leave the name on an empty file.
// Only a file made new may be committed so; many files replaced at once
// wait for one sync before their renames (WaitingCopies, below).
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "common/host/descriptor.h"

#include "common/replace/rewrite_rule.h"
#include "common/files/text_file.h"

namespace sysopkit {

// A copy that waits for its rename (CommitOutputFileLater, below; the
// waiting copies are described there).
struct WaitingCopy {
  std::string name;         // as the program gave it, for messages
  std::string target_host;  // the file that gets the copy
  bool target_exists = false;
  MadeFile temp;  // the copy, removed unless it took the name
};

struct WaitingCopies {
  std::vector<WaitingCopy> copies;  // in the order committed
};

// An output file begun, from BeginOutputFile* to its commit or abandon. Its
// state is its own: the functions below change it, and a caller reads it
// through the members.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;
  ~OutputFile();  // abandons a file that was not committed

  const std::string& name() const { return copy_.name; }  // as the program gave it
  // The file that gets the new copy (a link followed).
  const std::string& target_host() const { return copy_.target_host; }
  // The copy beside it; "" when out writes where it goes.
  const std::string& temp_host() const { return copy_.temp_host; }
  bool active() const { return copy_.active; }  // begun, neither committed nor abandoned
  TextFile& out() { return out_; }              // the new copy, open for writing

 private:
  friend OutputFile BeginOutputFile(std::string_view name, const RewriteOptions& options);
  friend OutputFile BeginOutputFileHost(const std::string& host_path, std::string_view name,
                                        const RewriteOptions& options);
  friend void CommitOutputFile(OutputFile& file);
  friend void CommitOutputFileLater(OutputFile& file, WaitingCopies& waiting);
  friend void AbandonOutputFile(OutputFile& file) noexcept;

  TextFile out_;
  NewCopy copy_;  // target_exists: a file of that name is replaced
};

// Begins writing the output file name, new or replacing a file of that name
// when committed. Raises DosError: 3 missing directory; 5 a read-only file,
// or not a regular file.
OutputFile BeginOutputFile(std::string_view name, const RewriteOptions& options = {});
OutputFile BeginOutputFileHost(const std::string& host_path, std::string_view name,
                               const RewriteOptions& options = {});

// Puts the new copy in place: flushes, gives it the replaced file's
// permission bits and owner as they were at the begin (a new file the bits
// of a new file), syncs (unless options.sync is off), closes and renames it
// over the name, then syncs the directory (unless options.sync_directory is
// off). The steps are rewrite_rule.h's CommitNewCopy. A Ctrl-Break
// pending just before the rename raises CtrlBreak and abandons the file:
// the old one stays. A file that became read-only meanwhile is refused
// with 5, the copy removed.
void CommitOutputFile(OutputFile& file);

// Removes the partial copy and releases everything; a file of that name
// stays as it was. Safe to call twice; never raises.
void AbandonOutputFile(OutputFile& file) noexcept;

// Output files replaced whose renames wait, so that one sync puts the data
// of many on disk before any of them takes its name: a power cut then finds
// each file old or new, never a name that leads to a copy not yet written.
//
//   WaitingCopies waiting;
//   for (each message) {
//     OutputFile out = BeginOutputFile(file_name, {.sync = false});
//     ... WriteLine(out.out(), line) ...
//     CommitOutputFileLater(out, waiting);
//   }
//   PutWaitingCopies(waiting, dir_host, dir_name);  // one syncfs, the renames
//   SyncFileSystemOf(dir_name);                     // the renames on disk
//   EraseFile(input_name);
//
// A waiting copy is closed (no descriptor held for it) and named
// ".sysopkit-PID-N.tmp" beside its file; the file keeps its old bytes until
// the copy is put in place. What goes away unput (a failure, the end of the
// program's scope) removes its copies.

// CommitOutputFile without its rename (file begun with options.sync off):
// flushed, given the bits of the file it replaces, closed, and left waiting
// in waiting. The printer and the standard output are committed at once.
// Raises as CommitOutputFile does before its rename; the copy is removed.
void CommitOutputFileLater(OutputFile& file, WaitingCopies& waiting);

// Whether a copy for the file target_host waits in waiting.
bool IsWaiting(const WaitingCopies& waiting, const std::string& target_host);

// Puts every waiting copy in place: one syncfs of the file system that
// holds sync_host (name shown when it fails), then each copy renamed over
// its file in the order committed, a file that became read-only meanwhile
// refused with 5. With at_break kRaise a pending Ctrl-Break before a rename
// raises CtrlBreak. A failure removes the copy at hand and those after it
// (their files stay as they were) and raises; the copies put in place stand.
// Nothing when no copy waits. The renames are on disk only after a later
// sync (SyncFileSystemOf).
void PutWaitingCopies(WaitingCopies& waiting, const std::string& sync_host, std::string_view name,
                      AtBreak at_break = AtBreak::kRaise);

// Syncs the whole file system that holds name (a file or directory), once,
// e.g. after output files written without their own sync.
void SyncFileSystemOf(std::string_view name);

// SyncFileSystemOf for a host path taken as it is (a file or directory);
// name is shown in messages.
void SyncFileSystemOfHost(const std::string& host_path, std::string_view name);

}  // namespace sysopkit
