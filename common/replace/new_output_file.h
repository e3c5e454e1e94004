// An output file made directly under a name nothing has yet, for a program
// that writes many output files, most of them new (the message tools): a
// copy beside each one and a rename would double the work on the directory.
//
// The file is created under its name exclusively (never replacing
// anything, a symbolic link never followed), and out() writes to it. A name
// that something has, also one that comes between the caller's look and the
// create, is not made: BeginNewOutputFileHost gives nothing, and the caller
// replaces the file as an output file (output_file.h), so that an existing
// file is whole, old or new, at every instant.
//
// Clean-up (the rest of the rule is rewrite_rule.h's):
//   - Any failure before CommitNewOutputFile has closed it (a write, sync or
//     close that fails, a full disk, Ctrl-Break, an exception of the
//     program's own), AbandonNewOutputFile and the destructor of one not
//     committed: the file is removed, as a partial copy is; nothing else was
//     there. It is removed only while its name still leads to the file
//     made, so a file someone else puts under that name meanwhile stays.
//   - LeaveNewOutputFile: the file keeps what was written so far.
//   - kill -9 or a crash: the file may stay under its name, partly written
//     (no temporary name is left). A program that erases its input once its
//     output is out must sync first (options.sync, or SyncFileSystemOfHost
//     before the erase), so that a crash before then leaves the input and
//     the next run writes the file again.
// Committing closes the file (with options.sync: fsyncs it and its
// directory first); its permission bits are 0666 less the umask.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/replace/rewrite_rule.h"
#include "common/files/text_file.h"

namespace sysopkit {

// A file begun under its new name, from BeginNewOutputFileHost to its
// commit, abandon or leave. Its state is its own: the functions below change
// it, and a caller reads it through the members.
class NewOutputFile {
 public:
  NewOutputFile() = default;
  NewOutputFile(NewOutputFile&&) noexcept = default;
  NewOutputFile& operator=(NewOutputFile&&) noexcept = default;
  ~NewOutputFile();  // abandons a file that was not committed

  const std::string& name() const { return name_; }  // as the program gave it
  const std::string& host() const { return host_; }  // where it is made
  bool active() const { return active_; }            // begun, neither committed nor abandoned
  TextFile& out() { return out_; }                   // the file, open for writing

 private:
  friend std::optional<NewOutputFile> BeginNewOutputFileHost(const std::string& host_path,
                                                             std::string_view name,
                                                             const RewriteOptions& options);
  friend void CommitNewOutputFile(NewOutputFile& file);
  friend void AbandonNewOutputFile(NewOutputFile& file) noexcept;
  friend void LeaveNewOutputFile(NewOutputFile& file) noexcept;

  std::string name_;
  std::string host_;
  TextFile out_;
  RewriteOptions options_;
  bool active_ = false;
  MadeFile made_;  // the file, while it is ours to remove
};

// Makes the file at host_path, named name in messages; nothing when the
// name is taken. Raises DosError for the create (3 a missing directory).
std::optional<NewOutputFile> BeginNewOutputFileHost(const std::string& host_path,
                                                    std::string_view name,
                                                    const RewriteOptions& options = {});

// Writes the rest of the file and closes it (see above). A Ctrl-Break that
// came while the last bytes went out raises CtrlBreak and removes the file.
void CommitNewOutputFile(NewOutputFile& file);

// Removes the file (see above); never raises.
void AbandonNewOutputFile(NewOutputFile& file) noexcept;

// Closes the file as far as it is written, and keeps it. Never raises.
void LeaveNewOutputFile(NewOutputFile& file) noexcept;

}  // namespace sysopkit
