// Moving a file into another directory without losing it.
//
// Within one file system a move is one rename, which never replaces a file of
// the new name. Across file systems a regular file is copied byte for byte
// into a hidden temporary file in the target directory (".moving-XXXXXX",
// mode 0600), which takes the original's permission bits, time stamps and,
// when the program runs as root, its owner; it is synced and then placed
// under the new name without replacing anything, the directory is synced,
// and only then is the original erased. At every instant the file is whole in
// its old place or its new one (briefly both); a failure, Ctrl-C or SIGTERM
// during the copy removes the partial copy and leaves the original. A FIFO,
// device, socket or symbolic link is never opened: it moves by a rename only.
//
// Names are host paths. Every failure raises DosError naming the host path.
#pragma once

#include <string>

namespace sysopkit {

enum class MoveOutcome {
  kRenamed,          // one rename within the file system
  kCopied,           // copied across file systems, original erased
  kLeftInPlace,      // not a regular file, and the target is on another file system
};

// Moves from_host to to_host. Raises DosError: 2 from_host missing; 3 the
// target directory missing; 5 from_host read-only (no owner write bit, also
// for root) or a directory, a file at to_host already (it is never
// replaced), or from_host changed while it was copied (the copy is removed);
// 101 the target disk full (the copy is removed). A failure to erase the
// original after the copy is placed raises with the file in both places.
// Raises CtrlBreak when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives during a
// copy, after removing the partial copy; the signal is then delivered.
MoveOutcome MoveFile(const std::string& from_host, const std::string& to_host);

}  // namespace sysopkit
