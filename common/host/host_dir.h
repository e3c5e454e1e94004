// Reading a host directory: the one loop over a directory's entries, under
// the directory search, the case-blind name lookups and the listings.
//
// Every open and read goes through Sys() (sys_calls.h), so a test can fail
// any of them. A read that fails part way (readdir giving nullptr with errno
// set, as getdents64 does on EIO) is a failure, never an early end: the names
// read until then are not given as the directory's.
#pragma once

#include <string>
#include <vector>

namespace sysopkit {

// What a read of a directory gave.
struct DirectoryRead {
  int error = 0;                   // 0, or the errno of the open or read that failed
  std::vector<std::string> names;  // all of them when error is 0, else none
};

// The names in the directory at the host path dir ("" is the current
// directory), "." and ".." left out, in the order the host gives them. A
// call cut short by a signal is made again (the read from the start);
// Ctrl-Break raises CtrlBreak. Raises nothing else: the caller reports error
// (ENOENT or ENOTDIR when there is no such directory).
DirectoryRead ReadHostDirectory(const std::string& dir);

// The directory that holds a host path: everything before its last "/"
// ("/" for a file in the root, "." for a bare name).
std::string HostDirectoryOf(const std::string& host_path);

// True for the errors of a directory that is not there: ENOENT, ENOTDIR.
bool IsMissingDirectoryError(int err);

}  // namespace sysopkit
