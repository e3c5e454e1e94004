// Wildcard directory search.
//
// The pattern's directory part is mapped as HostPath maps names; its last
// part is matched without regard to case against every entry of that
// directory: "*" any run of characters, "?" any one character, "*.*" every
// name, those without a dot too (so does any pattern ending in ".*": "FOO*.*"
// finds "foo" as well). Matches keep their whole host name and come
// in name order (byte order). Attributes: directory from the file type,
// read-only when the owner has no write permission, hidden for a name that
// begins with "."; archive for every ordinary file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sysopkit {

constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrVolumeLabel = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;
constexpr std::uint8_t kAttrAny = 0x3F;

struct DirEntry {
  std::string name;  // no directory part: the entry's own bytes
  // Where the match is: the searched directory's host path, "/" and the
  // entry's own bytes. Open a match by this path (the *Host services), never
  // by name read again as a DOS name: a name may hold "\" or ":".
  std::string host_path;
  std::uint32_t size = 0;  // bytes, 32 bits (larger files read as 0xFFFFFFFF)
  std::uint32_t time = 0;  // packed DOS time stamp of the last change
  std::uint8_t attr = 0;
};

// The matches of one search, collected at once.
struct DirSearch {
  int status = 0;                 // 0 when something matched, else 2, 3 or 18
  std::vector<DirEntry> entries;  // in name order
};

// True when the name holds a wildcard ("*" or "?").
bool HasWildcard(std::string_view name);

// True when name matches the wildcard pattern (no directory part) without
// regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Searches for pattern. Mask 00h admits ordinary files (read-only and archive
// ones included) but neither directories nor hidden files; a mask with the
// directory bit admits directories, with the hidden bit hidden entries.
// "." and ".." are never matched. Status 3 when the directory does not exist
// (or is no directory), 2 when the pattern has no name after its directory,
// 18 when nothing matched. A directory that is there but cannot be opened or
// read to its end (EACCES, EIO, ELOOP...) is never taken as empty or as
// ending early: raises DosError ("search", the pattern as given, the host's
// reason); CtrlBreak at Ctrl-Break.
DirSearch FindFiles(std::string_view pattern, std::uint8_t mask);

// The names in the directory at host_dir ("." and ".." left out), in the
// order the host gives them. Raises DosError for operation on name (the file
// shown in the message): 3 when the directory is missing or is no
// directory; the host's reason for the rest, also for a read that fails part
// way (ReadHostDirectory, host_dir.h).
std::vector<std::string> DirectoryNamesHost(const std::string& host_dir, const char* operation,
                                            const std::string& name);

}  // namespace sysopkit
