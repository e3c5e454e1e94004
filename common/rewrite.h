// The one way a file on disk gets new content: a new copy is written beside
// it, synced, and put in its place by one rename, so that at every instant
// the old or the new file is whole.
//
// Four uses:
//   - a rewrite in place (BeginRewrite): an existing file is read through
//     `in` while its new copy is written to `out`, a temporary file of a
//     fixed name in the file's own directory ("Temp.@@@", "temp##_.@@@");
//   - a rewrite by an outside program (BeginRewriteByNameHost): the same
//     temporary file starts as a copy of the file, and a program (the
//     archiver) works on it by its name;
//   - an output file (BeginOutputFile): a file is created, or one of the same
//     name replaced, with what the program writes to `out`;
//   - a move (MoveFile): a file goes to another name, across file systems
//     by a copy that is synced before the original is erased.
//
// Only a regular file is ever rewritten, replaced or moved. A name that is,
// or leads to, a directory, device, FIFO or socket is refused with DOS error
// 5 and a reason that says what it is, before anything is opened for writing
// or created; the node is not touched, and no open waits for a FIFO's other
// side. A symbolic link is followed: the file it leads to gets the new copy,
// in that file's directory, and the link stays; a link that leads to a name
// nothing has yet gets the new file made under that name, in the directory
// the link names (a missing directory there is error 3).
//
// Clean-up rule, the same for every use:
//   - Any failure before the new copy takes the name (a read, write, sync,
//     chmod, chown or close that fails, a full disk, Ctrl-Break raised while
//     writing or pending when the copy would take the name, an exception of
//     the program's own): the partial copy is
//     removed, and the original stays as it was. AbandonRewrite does this, and
//     so does the destructor of a Rewrite that was not committed, so a
//     CtrlBreak or DosError leaving the program's scope cleans up by itself.
//   - A read-only original (no owner write bit, also for root) of a rewrite
//     in place: the new copy is made, then CommitRewrite refuses with 5 and
//     the temporary file keeps the complete new copy (the reason names it);
//     the original stays. (The copy is whole, so nothing is lost; the next
//     rewrite of that directory removes it as a leftover.)
//   - A read-only output file or move target, or one that exists for a move:
//     refused with 5 before anything is created.
//   - A failure of the rename itself: the partial copy is removed for an
//     output file; for a rewrite in place the complete copy stays in the
//     temporary file, the reason names it. A failure after the rename (the
//     directory's sync): the new copy stands and the failure is reported.
//   - LeaveRewrite (a stop the program chooses): the temporary file keeps
//     what was written so far; the original stays.
//   - kill -9 or a crash: the original is whole; a temporary file left of a
//     rewrite in place is removed by the next rewrite in that directory; one
//     left of an output file or move (".sysopkit-PID-N.tmp", hidden) stays.
//
// Two runs at once: a rewrite in place holds a lock on its directory from
// BeginRewrite until it is committed or abandoned. A second rewrite in place
// in that directory, by this program or another of the suite, is refused with
// 5 ("another run is at work in this directory"), before anything is touched.
// Output files and moves use temporary names of their own and need no lock.
//
// The names a program gives are DOS names (mapped with HostPath); the *Host
// forms take a host path as it is, e.g. a match of a directory search, and
// the name to show in messages.
//
// Every system call goes through Sys() (sys_calls.h). Every failure raises
// DosError (the name as given, the host's reason) or CtrlBreak.
//
//   Rewrite rewrite = BeginRewrite(name, "temp##_.@@@");
//   while (!IsEof(rewrite.in)) WriteLine(rewrite.out, Clean(ReadLine(rewrite.in)));
//   CommitRewrite(rewrite);     // a raise before this removes the copy
//
//   for (each message) {        // many output files, then the input erased
//     Rewrite out = BeginOutputFile(file_name, {.sync = false});
//     ... WriteLine(out.out, line) ...
//     CommitRewrite(out);
//   }
//   SyncFileSystemOf(file_name);
//   EraseFile(input_name);
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

#include "common/text_file.h"

namespace sysopkit {

struct RewriteOptions {
  // Sync the new copy and its directory before CommitRewrite returns. Off
  // for a program that writes many output files and then syncs their file
  // system once with SyncFileSystemOf before it erases its inputs.
  bool sync = true;
  // With sync: also sync the directory after the rename, so that the rename
  // itself is on disk when CommitRewrite returns. Off for a program that
  // rewrites many files in turn and syncs each of their directories once,
  // with SyncDirectoryOfHost, when it is done (also when it stops on a
  // failure): until then a crash may bring back a file's old copy, whole.
  bool sync_directory = true;
};

enum class RewriteKind { kInPlace, kOutput, kDirect, kByName, kNewName };

struct Rewrite {
  Rewrite() = default;
  Rewrite(Rewrite&&) noexcept;
  Rewrite& operator=(Rewrite&&) noexcept;
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;
  ~Rewrite();  // abandons a rewrite that was not committed

  std::string name;         // as the program gave it, for messages
  std::string target_host;  // the file that gets the new copy (a link followed)
  std::string temp_host;    // the temporary file beside it
  TextFile in;              // a rewrite in place: the original, open for reading
  TextFile out;             // the new copy, open for writing

  RewriteKind kind = RewriteKind::kInPlace;
  RewriteOptions options;
  bool active = false;  // begun, neither committed nor abandoned
  bool target_exists = false;
  struct stat target_stat {};  // of the original, when it exists
  int lock_fd = -1;            // the directory lock of a rewrite in place
  bool temp_created = false;   // the temporary file is ours to remove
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

// Begins writing the output file name, new or replacing a file of that name
// when committed. "LPT1" (the printer) and "" (the standard output) keep
// their meaning: `out` writes to them directly and committing closes it.
// Raises DosError: 3 missing directory; 5 a read-only file, or not a
// regular file.
Rewrite BeginOutputFile(std::string_view name, const RewriteOptions& options = {});
Rewrite BeginOutputFileHost(const std::string& host_path, std::string_view name,
                            const RewriteOptions& options = {});

// Begins a rewrite whose new copy an outside program makes, working on the
// temporary file by its name (rewrite.temp_host): the file temp_name, made as
// BeginRewrite makes it (beside the file a link leads to, under the same
// directory lock and leftover rule), starts as a byte-for-byte copy of the
// file, or empty when there is no such file yet, and is closed; `in` and
// `out` stay unopened. The program may change it or put a new file under its
// name. CommitRewrite then takes what stands at that name (a regular file),
// syncs it, gives it the file's permission bits and owner (a new file the
// bits of a new file) and renames it over the file. A failure or Ctrl-Break
// before that removes the temporary file and leaves the file as it was; one
// left by kill -9 is a leftover for the next rewrite in that directory.
// Raises DosError: 3 missing directory; 5 not a regular file, a read-only
// file (before anything is made), another run at work, or a name that is the
// temporary file.
Rewrite BeginRewriteByNameHost(const std::string& host_path, std::string_view name,
                               std::string_view temp_name);

// Puts the new copy in the file's place: closes `in`, flushes, syncs (unless
// options.sync is off) and closes `out`, gives the copy the original's
// permission bits and owner, renames it over the file and syncs the
// directory. A Ctrl-Break pending just before the rename (or, for a file made
// under its new name, before it is closed) raises CtrlBreak and abandons the
// rewrite: the old file stays. On a failure, see the clean-up rule above.
void CommitRewrite(Rewrite& rewrite);

// Removes the partial copy and releases everything; the original stays.
// Safe to call twice; never raises.
void AbandonRewrite(Rewrite& rewrite) noexcept;

// Ends a rewrite in place without putting the copy in its place, the
// temporary file keeping what was written so far (fwdmaint's stop at a full
// entry array leaves it so, to show how far the pass came); the original
// stays. Never raises.
void LeaveRewrite(Rewrite& rewrite) noexcept;

// Syncs the directory that holds the host path host_path (a file), so that
// the renames in it are on disk; name is shown in messages.
void SyncDirectoryOfHost(const std::string& host_path, std::string_view name);

// Syncs the whole file system that holds name (a file or directory), once,
// e.g. after output files written without their own sync.
void SyncFileSystemOf(std::string_view name);

// Moves the closed file old_name to new_name, which must not exist: a
// rename within one file system; across file systems a byte-for-byte copy
// into a temporary file in the new name's directory, synced, with the
// original's permission bits and modification time, put in place without
// ever replacing a file, and only then the original erased. Raises DosError:
// 2 or 3 missing; 5 read-only or not a regular file, or new_name exists
// (both files stay as they were); a failure during the copy removes it and
// leaves the original. MoveFileHost takes host paths and the names to show.
void MoveFile(std::string_view old_name, std::string_view new_name);
void MoveFileHost(const std::string& old_host, const std::string& new_host,
                  std::string_view old_name, std::string_view new_name);

// True when the host path is named bare_name (in any case) or leads there
// by a symbolic link: the rule by which a program skips its own temporary
// files among the matches of a search.
bool LeadsToName(const std::string& host_path, std::string_view bare_name);

// ---- Output files made under a new name ---------------------------------
//
// For a program that writes many output files, most of them new: a copy
// beside each one and a rename would double the work on the directory.
//
// BeginNewOutputFileHost is BeginOutputFileHost, except that a name nothing
// has yet is created directly under that name, exclusively (never replacing
// anything, a symbolic link never followed), and `out` writes to it. A name
// that exists, also one that comes between the caller's look and the create,
// is replaced as BeginOutputFileHost replaces it: through a temporary file
// beside it and a rename (kind kOutput), so an existing file is whole, old or
// new, at every instant. A new file made so has kind kNewName.
//
// Clean-up of a new file made under its name:
//   - Any failure before CommitRewrite has closed it (a write, sync or close
//     that fails, a full disk, Ctrl-Break, an exception of the program's
//     own), AbandonRewrite and the destructor of a Rewrite not committed: the
//     file is removed, as a partial copy is; nothing else was there. It is
//     removed only while its name still leads to the file made, so a file
//     someone else puts under that name meanwhile stays.
//   - LeaveRewrite: the file keeps what was written so far.
//   - kill -9 or a crash: the file may stay under its name, partly written
//     (no temporary name is left). A program that erases its input once its
//     output is out must sync first (options.sync, or SyncFileSystemOfHost
//     before the erase), so that a crash before then leaves the input and
//     the next run writes the file again.
// Committing closes the file (with options.sync: fsyncs it and its
// directory first); its permission bits are 0666 less the umask. Raises
// DosError as BeginOutputFileHost, and for the create itself (3 a missing
// directory).
Rewrite BeginNewOutputFileHost(const std::string& host_path, std::string_view name,
                               const RewriteOptions& options = {});

// SyncFileSystemOf for a host path taken as it is (a file or directory);
// name is shown in messages.
void SyncFileSystemOfHost(const std::string& host_path, std::string_view name);

// ---- end of output files made under a new name ----------------------------

// Takes the lock a rewrite in place holds on its directory, for a program
// that changes a directory's files in a way of its own (msgsplit erasing its
// message file once it is split): while it is held, a rewrite in place there
// and another taking of it are refused. host_dir is a directory's host path;
// name is shown in messages. Gives the descriptor that holds the lock (close
// it to release), or -1 on a file system without locks. Raises DosError: 5
// another run is at work in this directory; 3 a missing directory.
int LockDirectoryHost(const std::string& host_dir, std::string_view name);

}  // namespace sysopkit
