// Erasing a file, with the DOS rules on the host (file_policy.h): only a
// closed regular file or a symbolic link itself, never a read-only one.
#pragma once

#include <string>
#include <string_view>

namespace sysopkit {

// Erases a closed file (a symbolic link itself, not where it leads). Raises
// DosError: 2 missing, 3 path missing, 5 read-only, or a directory, device,
// FIFO or socket.
void EraseFile(std::string_view name);

// EraseFile of a host path taken as it is (a match of a directory search,
// DirEntry::host_path); name is shown in messages.
void EraseFileHost(const std::string& host_path, std::string_view name);

}  // namespace sysopkit
