// Clearing a directory of the temporary files of a name of their own that a
// run killed or crashed left there: the copies of output files and of moves
// across file systems (".sysopkit-PID-N.tmp", CreateUniqueTemp in
// rewrite_rule.h), which no later run would otherwise ever remove. A
// program that works in a directory clears it once, before it makes
// temporaries of its own there.
//
// A file is removed when all of this holds:
//   - its name is exactly ".sysopkit-", digits, "-", digits, ".tmp";
//   - it is a regular file, as lstat finds it: a symbolic link (never
//     followed), directory, FIFO, device or socket of that name stays;
//   - the PID in its name is no live process: kill(pid, 0) fails with ESRCH
//     (EPERM is a live process of another user), and it is not this
//     process's own;
//   - the lock its writer held while the file was open can be taken, so no
//     writer is left (one that shares the directory from another PID
//     namespace, or a child that holds the descriptor): the file is opened
//     without following a link and without waiting, locked without waiting,
//     and unlinked while the lock is held, only while its name still leads to
//     the file locked.
// Everything else stays, and so does a file that cannot be opened or locked
// (one that the runner may not read, one on a file system without locks).
//
// It is housekeeping, and nothing it meets ends the run: a directory that
// cannot be read, a file that cannot be opened, locked or removed is passed
// over without a word (the run's own work in that directory reports what
// stops it there). Only Ctrl-Break raises (CtrlBreak). Every directory read,
// open, lock and unlink goes through Sys() (sys_calls.h).
#pragma once

#include <string>

namespace sysopkit {

// Removes the ended temporaries in the directory at the host path host_dir
// ("" is the current directory), e.g. HostDirectoryOf(output.temp_host()) of
// an output file just begun there (its own temporary stays: it is this
// process's).
void RemoveEndedTemporaries(const std::string& host_dir);

}  // namespace sysopkit
