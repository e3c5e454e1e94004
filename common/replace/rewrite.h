// A rewrite in place: an existing file is read through in() while its new
// copy is written to out(), a temporary file of a fixed name in the file's
// own directory ("Temp.@@@", "temp##_.@@@"), which CommitRewrite renames
// over the file. And the archiver's copy: a rewrite whose new copy an
// outside program makes, working on the temporary file by its name.
//
// The rule of every rewrite (regular files only, links followed, the
// clean-up rule) is rewrite_rule.h's. A rewrite in place adds:
//   - A read-only original: the new copy is made, then CommitRewrite refuses
//     with 5 and the temporary file keeps the complete new copy (the reason
//     names it); the original stays. (The copy is whole, so nothing is lost;
//     the next rewrite of that directory removes it as a leftover.) The copy
//     kept is the runner's own and writable: the original's owner and bits
//     go to a copy only once the original has been found writable, so no
//     copy the suite keeps is refused as a read-only leftover. The
//     archiver's copy refuses a read-only file before anything is made.
//   - A failure of the rename itself: the complete copy stays in the
//     temporary file, the reason names it (the archiver's copy is removed).
//   - LeaveRewrite (a stop the program chooses): the temporary file keeps
//     what was written so far; the original stays.
//
// Two runs at once: a rewrite in place holds a lock on its directory from
// BeginRewrite until it is committed or abandoned (in a RewritePass, to the
// pass's end). A second rewrite in place in that directory, by this program
// or another of the suite, is refused with 5 ("another run is at work in
// this directory"), before anything is touched.
//
//   Rewrite rewrite = BeginRewrite(name, "temp##_.@@@");
//   while (!IsEof(rewrite.in())) WriteLine(rewrite.out(), Clean(ReadLine(rewrite.in())));
//   CommitRewrite(rewrite);     // a raise before this removes the copy
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "common/host/descriptor.h"
#include "common/replace/rewrite_rule.h"
#include "common/files/text_file.h"

namespace sysopkit {

class RewritePass;

// A rewrite begun, from BeginRewrite* to its commit or abandon. Its state is
// its own: the functions below change it, and a caller reads it through the
// members.
class Rewrite {
 public:
  Rewrite() = default;
  Rewrite(Rewrite&&) noexcept = default;
  Rewrite& operator=(Rewrite&&) noexcept = default;
  ~Rewrite();  // abandons a rewrite that was not committed

  const std::string& name() const { return copy_.name; }  // as the program gave it
  // The file that gets the new copy (a link followed).
  const std::string& target_host() const { return copy_.target_host; }
  // The temporary file beside it (the archiver's copy: the file the outside
  // program works on).
  const std::string& temp_host() const { return copy_.temp_host; }
  bool active() const { return copy_.active; }  // begun, neither committed nor abandoned
  // A file had the name at the begin (the archiver's copy: false for a new
  // archive).
  bool target_exists() const { return copy_.target_exists; }
  TextFile& in() { return in_; }    // in place: the original, open for reading
  TextFile& out() { return out_; }  // in place: the new copy, open for writing

 private:
  friend Rewrite BeginRewriteHost(const std::string& host_path, std::string_view name,
                                  std::string_view temp_name, const RewriteOptions& options);
  friend void CommitRewrite(Rewrite& rewrite);
  friend void AbandonRewrite(Rewrite& rewrite) noexcept;
  friend void LeaveRewrite(Rewrite& rewrite) noexcept;
  friend Rewrite BeginRewriteInPass(RewritePass& pass, const std::string& host_path,
                                    std::string_view name);
  friend Rewrite BeginRewriteByNameHost(const std::string& host_path, std::string_view name,
                                        std::string_view temp_name);
  friend void CommitRewriteByName(Rewrite& rewrite);

  TextFile in_;
  TextFile out_;
  // Last, so that a move into a rewrite lets the old copy go before its lock.
  NewCopy copy_;
};

// Begins rewriting the existing file name through temp_name (a bare name,
// made in the directory of the file a link leads to). Whatever has the
// temporary name is a leftover and makes way (a link is removed, never
// followed); a directory or read-only file of that name is refused with 5.
// Raises DosError: 2 or 3 missing; 5 not a regular file, another run at work,
// or a name that is, or leads to, the temporary file (nothing touched).
Rewrite BeginRewrite(std::string_view name, std::string_view temp_name,
                     const RewriteOptions& options = {});
Rewrite BeginRewriteHost(const std::string& host_path, std::string_view name,
                         std::string_view temp_name, const RewriteOptions& options = {});

// Puts the new copy in the file's place: closes in(), flushes, refuses a
// read-only original, gives the copy the original's permission bits and
// owner as they stand then, syncs (unless options.sync is off) and closes
// out(), looks at the original once more, renames the copy over it and syncs
// the directory (unless options.sync_directory is off). A Ctrl-Break pending
// just before the rename raises CtrlBreak and abandons the rewrite: the old
// file stays. On a failure, see the rules above.
void CommitRewrite(Rewrite& rewrite);

// Removes the partial copy and releases everything; the original stays.
// Safe to call twice; never raises.
void AbandonRewrite(Rewrite& rewrite) noexcept;

// Ends a rewrite in place without putting the copy in its place, the
// temporary file keeping what was written so far (fwdmaint's stop at a full
// entry array leaves it so, to show how far the pass came); the original
// stays. Never raises.
void LeaveRewrite(Rewrite& rewrite) noexcept;

// ---- Many rewrites in place in one pass ----
//
// A program that rewrites the files of a directory one after another (the
// forward files of fwdmaint) begins them in a pass: the lock of each
// directory is taken at its first rewrite and held until the pass ends,
// and whatever has the temporary name there (in any case) is cleared then,
// once, so that each further rewrite in that directory finds the temporary
// file's name without reading the directory again. Each rewrite keeps the
// rules above; its directory is synced at EndRewritePass, once for all its
// files (each copy is synced before it takes its name).
class RewritePass {
 public:
  RewritePass() = default;
  RewritePass(RewritePass&&) = default;
  RewritePass& operator=(RewritePass&&) = default;
  ~RewritePass();  // ends a pass not ended yet (a raise left it), without raising

 private:
  friend RewritePass BeginRewritePass(std::string_view temp_name);
  friend Rewrite BeginRewriteInPass(RewritePass& pass, const std::string& host_path,
                                    std::string_view name);
  friend void EndRewritePass(RewritePass& pass);

  struct Place {
    std::string dir;        // a directory's host path, as HostDirectoryOf gives it
    std::string temp_host;  // the temporary file there, its leftovers cleared
    std::string shown;      // a file rewritten there, for messages
    Descriptor lock;
  };
  std::string temp_name_;
  std::vector<Place> places_;  // the directories met so far
  bool synced_ = false;
};

RewritePass BeginRewritePass(std::string_view temp_name);

// BeginRewriteHost within the pass (options.sync_directory is off).
Rewrite BeginRewriteInPass(RewritePass& pass, const std::string& host_path, std::string_view name);

// Syncs every directory of the pass in which a copy took a name, and ends
// the pass (its locks released). A pass left by a raise is ended by its
// destructor, so that the files rewritten before the stop are on disk too.
void EndRewritePass(RewritePass& pass);

// ---- The archiver's copy ----

// Begins a rewrite whose new copy an outside program makes, working on the
// temporary file by its name (rewrite.temp_host()): the file temp_name, made as
// BeginRewrite makes it (beside the file a link leads to, under the same
// directory lock and leftover rule), starts as a byte-for-byte copy of the
// file, or empty when there is no such file yet, and is closed; in() and
// out() stay unopened. The program may change it or put a new file under its
// name. A failure or Ctrl-Break before the commit removes whatever has the
// temporary name and leaves the file as it was. Raises DosError: 3 missing
// directory; 5 not a regular file, a read-only file (before anything is
// made), another run at work, or a name that is the temporary file.
Rewrite BeginRewriteByNameHost(const std::string& host_path, std::string_view name,
                               std::string_view temp_name);

// Takes what stands at the temporary name (a regular file), gives it the
// file's permission bits and owner as they stand now (a new file the bits of
// a new file), syncs it and renames it over the file; a file that became
// read-only meanwhile is refused with 5, the copy removed. AbandonRewrite
// ends it otherwise.
void CommitRewriteByName(Rewrite& rewrite);

// ---- Names and directories ----

// Syncs the directory that holds the host path host_path (a file), so that
// the renames in it are on disk; name is shown in messages.
void SyncDirectoryOfHost(const std::string& host_path, std::string_view name);

// True when the host path is named bare_name (in any case) or leads there
// by a symbolic link: the rule by which a program skips its own temporary
// files among the matches of a search.
bool LeadsToName(const std::string& host_path, std::string_view bare_name);

// Takes the lock a rewrite in place holds on its directory, for a program
// that changes a directory's files in a way of its own (msgsplit erasing its
// message file once it is split): while it is held, a rewrite in place there
// and another taking of it are refused. host_dir is a directory's host path;
// name is shown in messages. Gives the descriptor that holds the lock (it
// goes with the Descriptor), or none on a file system without locks. Raises
// DosError: 5 another run is at work in this directory; 3 a missing
// directory.
Descriptor LockDirectoryHost(const std::string& host_dir, std::string_view name);

}  // namespace sysopkit
