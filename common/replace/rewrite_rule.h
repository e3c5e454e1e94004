// The rule every way of giving a file new content follows, stated once, and
// the steps those services share. The services are:
//   - rewrite.h: a rewrite in place (an existing file read through in()
//     while its new copy is written to out()), and the archiver's copy (a
//     rewrite whose new copy an outside program makes by the copy's name);
//   - output_file.h: an output file, created or replaced;
//   - new_output_file.h: an output file made directly under a name nothing
//     has yet;
//   - move_file.h: a move or rename to a name nothing has yet (or, for
//     agemove, over a regular file of that name).
//
// A file that exists is never written where it stands: its new copy is
// written beside it, synced, and put in its place by one rename, so that at
// every instant the old or the new file is whole.
//
// Only a regular file is ever rewritten, replaced or moved. A name that is,
// or leads to, a directory, device, FIFO or socket is refused with DOS error
// 5 and a reason that says what it is (RefuseNotRegular, file_policy.h),
// before anything is opened for writing or created; the node is not touched,
// and no open waits for a FIFO's other side. A symbolic link is followed:
// the file it leads to gets the new copy, in that file's directory, and the
// link stays; a link that leads to a name nothing has yet gets the new file
// made under that name, in the directory the link names (a missing
// directory there is error 3). (A move is the exception: it moves a link as
// a link.)
// A read-only file is one without the owner write bit, also for root
// (IsReadOnlyMode, file_policy.h).
//
// Clean-up rule, the same for every service:
//   - Any failure before the new copy takes the name (a read, write, sync,
//     chmod, chown or close that fails, a full disk, Ctrl-Break raised while
//     writing or pending when the copy would take the name, an exception of
//     the program's own): the partial copy is removed, and the original
//     stays as it was. The service's Abandon function does this, and so does
//     the destructor of one that was not committed, so a CtrlBreak or
//     DosError leaving the program's scope cleans up by itself.
//   - A failure of the rename itself: the partial copy is removed, the
//     original stays (a rewrite in place keeps its complete copy, see
//     rewrite.h). A failure after the rename (the directory's sync): the
//     new copy stands and the failure is reported.
//   - kill -9 or a crash: the original is whole. A temporary file of a fixed
//     name (a rewrite in place, the archiver's copy) is removed by the next
//     rewrite in that directory; one of a name of its own (an output file or
//     a move, ".sysopkit-PID-N.tmp", hidden) by the next run that clears that
//     directory of ended temporaries (RemoveEndedTemporaries,
//     leftover_temps.h): its writer holds a lock on it while it is open, and
//     a file whose process is gone and whose lock is free is a leftover.
// Each service's header says what it adds (a read-only original, a stop the
// program chooses, a file made under its own name); the steps they share,
// the commit among them (CommitNewCopy), are below.
//
// The names a program gives are DOS names (mapped with HostPath); the *Host
// forms take a host path as it is, e.g. a match of a directory search, and
// the name to show in messages. Every call that opens, reads, writes, syncs,
// locks, renames or removes goes through Sys() (sys_calls.h); looks at a
// name (stat, lstat, readlink) do not. Every failure raises DosError (the
// name as given, the host's reason) or CtrlBreak.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "common/host/descriptor.h"
#include "common/files/file_id.h"

namespace sysopkit {

struct TextFile;

struct RewriteOptions {
  // Sync the new copy and its directory before the commit returns. Off for
  // a program that writes many output files and then syncs their file
  // system once with SyncFileSystemOf before it erases its inputs; a copy
  // that replaces a file then waits for a sync before its rename
  // (CommitOutputFileLater, output_file.h).
  bool sync = true;
  // With sync: also sync the directory after the rename, so that the rename
  // itself is on disk when the commit returns. Off for a program that
  // rewrites many files in turn and syncs each of their directories once
  // when it is done (also when it stops on a failure): until then a crash
  // may bring back a file's old copy, whole.
  bool sync_directory = true;
};

// A file a service made (a partial copy, a file made under its new name):
// removed when it goes, unless it was kept. With only_while set, it is
// removed only while its name still leads to that file, so that a file
// someone else put under the name meanwhile stays. Moves leave the file
// moved from empty.
struct MadeFile {
  MadeFile() = default;
  MadeFile(std::string host_in, std::optional<FileId> only_while_in = std::nullopt)
      : host(std::move(host_in)), only_while(only_while_in) {}
  MadeFile(MadeFile&& other) noexcept;
  MadeFile& operator=(MadeFile&& other) noexcept;
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile();
  std::string host;  // "" when there is none (or it was kept)
  std::optional<FileId> only_while;
};

// Removes the made file now (see MadeFile); never raises.
void Remove(MadeFile& made) noexcept;

// Keeps the made file: it is no longer removed.
void Keep(MadeFile& made) noexcept;

// ---- Steps the services share ----

// The last part of a host path, after its last "/".
std::string HostBareOf(const std::string& host_path);

// dir and bare joined by one "/".
std::string JoinHost(const std::string& dir, std::string_view bare);

// The file a symbolic link leads to, through every link on the way, also
// when nothing has that name yet; the path itself when it is no link. A loop
// gives a link back, which the open then reports (ELOOP).
std::string FollowLink(const std::string& host);

// open() through the seam, tried again when a signal other than Ctrl-Break
// cut it short; -1 with errno set when it fails.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0);

// Opens an existing regular file for reading without waiting for anything:
// the kind is checked before the open, and again on what was opened, whose
// stat st gets. Raises DosError for "open" of name.
Descriptor OpenRegularForReading(const std::string& host, const std::string& name, struct stat& st);

// Syncs the directory dir, so that a rename in it is on disk. Some file
// systems cannot sync a directory; the rename stands regardless.
void SyncDirectory(const std::string& dir, const std::string& name);

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode();

// Gives the copy fd the original's owner (only root can give a file away;
// for anyone else the copy is theirs already, which stands) and bits.
void GiveOwnerAndBits(int fd, const struct stat& original, const std::string& name);

// Creates a temporary file of a name of its own in dir, ".sysopkit-PID-N.tmp"
// (this process's PID), and locks it (flock, exclusive) for as long as the
// descriptor given is open; made.host is its path. Raises DosError for
// "create" of name.
Descriptor CreateUniqueTemp(const std::string& dir, const std::string& name, MadeFile& made);

// Copies every byte of in_fd to out_fd; Ctrl-Break ends it.
void CopyBytes(int in_fd, int out_fd, const std::string& in_name, const std::string& out_name);

// ---- The commit the services share ----

// What a service keeps of a new copy on its way to a file's name, from its
// begin to its commit or abandon (a rewrite's, an output file's); each
// service holds one as its own, out of its callers' reach.
struct NewCopy {
  std::string name;         // as the program gave it, for messages
  std::string target_host;  // the file that gets the new copy (a link followed)
  std::string temp_host;    // the copy beside it
  RewriteOptions options;
  bool active = false;         // begun, neither committed nor abandoned
  bool target_exists = false;  // a file of that name is replaced
  struct stat target_stat {};  // of the file replaced, when it exists
  // Last, so that a move into a service lets the old copy go before its lock.
  MadeFile temp;    // the copy, while it is ours to remove
  Descriptor lock;  // a rewrite in place's directory lock, unless a pass holds it
};

// Where the services' commits differ.
struct CommitWay {
  std::string shown;  // the copy, as messages name it
  // The replaced file's owner and bits as they stand at the commit, a
  // read-only file refused before they are given (a rewrite); else those
  // read at the begin, which refused a read-only file then (an output file).
  bool bits_at_commit = false;
  // A read-only original or a failed rename keeps the whole copy, the reason
  // naming it (a rewrite in place); else the copy is removed.
  bool keeps_copy = false;
};

// The steps of every commit, in this order: out is flushed; the copy gets
// the replaced file's owner and bits (a new file the bits of a new file); it
// is synced (options.sync) and closed; the replaced file is looked at once
// more, a read-only one refused with 5; a pending Ctrl-Break raises
// CtrlBreak; the copy is renamed over the file, the directory synced
// (options.sync and options.sync_directory) and the lock released. A failure
// before the rename abandons the copy (AbandonNewCopy); with keeps_copy, a
// read-only original and a failed rename leave the whole copy instead. A
// copy not active raises DosError 103.
void CommitNewCopy(NewCopy& copy, TextFile& out, const CommitWay& way);

// The same for a copy an outside program made by its name, open as fd (for
// reading) for the steps; fd is closed.
void CommitNewCopy(NewCopy& copy, Descriptor& fd, const CommitWay& way);

// The steps of CommitNewCopy up to the rename, which is the caller's: the
// copy is whole and closed (synced only with options.sync), still in
// copy.temp, and copy no longer active; the lock is released. A failure
// abandons the copy as CommitNewCopy's does.
void FinishNewCopy(NewCopy& copy, TextFile& out, const CommitWay& way);

// Closes out (when given) without the bytes it holds, removes the copy and
// releases the lock; the replaced file stays. Never raises.
void AbandonNewCopy(NewCopy& copy, TextFile* out) noexcept;

}  // namespace sysopkit
