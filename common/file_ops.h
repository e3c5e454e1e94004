// Erase, rename and replace, with the DOS rules on the host.
//
// A read-only file is one whose owner has no write permission; erasing or
// renaming it is refused with DOS error 5, also when the program runs as
// root. Rename never replaces: a new name that exists is refused with 5 and
// both files stay as they were.
#pragma once

#include <string>
#include <string_view>

namespace sysopkit {

// True when the file at the host path exists and its owner lacks the write bit.
bool IsReadOnlyHost(const std::string& host_path);

// The file that a symbolic link leads to, as a host path, so that a rewrite
// replaces that file in its own directory and the link stays; name itself
// when it is no link (or a dangling one, which opening then reports).
std::string FollowSymlink(std::string_view name);

// Erases a closed file. Raises DosError: 2 missing, 3 path missing, 5
// read-only or a directory.
void EraseFile(std::string_view name);

// Renames (or moves, within one file system) a closed file. Raises DosError:
// 2 missing, 3 path missing, 5 read-only source, existing target, or a move
// across file systems.
void RenameFile(std::string_view old_name, std::string_view new_name);

// EraseFile and RenameFile of host paths as they are (a match of a directory
// search, never read again as a DOS name), with the names to show. Only a
// regular file (or a symbolic link itself) is erased or renamed: a
// directory, device, FIFO or socket is refused with 5.
void EraseFileHost(const std::string& host_path, std::string_view name);
void RenameFileHost(const std::string& old_host, const std::string& new_host,
                    std::string_view old_name, std::string_view new_name);

// Puts a rewritten copy in a file's place: temp (written and closed) is
// fsynced, given target's permission bits, and renamed over target, and the
// directory is fsynced; at every instant target is whole, old or new. Refused
// with 5 when target is read-only (temp then stays, holding the copy); 2 when
// temp is missing. A missing target is simply created.
void ReplaceFile(std::string_view temp_name, std::string_view target_name);

}  // namespace sysopkit
