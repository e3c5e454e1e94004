// Which file a name leads to, and how its content stood: identities and
// stamps, to tell two names of one file apart from two files, and a file
// unchanged from one changed or put in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sysopkit {

// Where an existing file is: its device and inode, the same for every name
// that leads to it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The FileId of the file a host path leads to (through symbolic links);
// nothing when there is none.
std::optional<FileId> FileIdHost(const std::string& host_path);

// True when both host paths lead to one and the same existing file, by
// whatever names (a hard link, a symbolic link, another spelling of the
// path); false when either is missing.
bool IsSameFileHost(const std::string& host_a, const std::string& host_b);

// Where a file is and how its content stood: its FileId, its size, the time
// of its last change and that of its inode's last change, to tell later
// whether the file at a name is still that file, unchanged. The inode's time
// cannot be set back: a write in place of the same size whose time of
// change is put back still moves it (and so do a rename, a chmod, a link).
struct FileStamp {
  FileId id;
  std::int64_t size = 0;
  std::int64_t changed_sec = 0;
  std::int64_t changed_nsec = 0;
  std::int64_t status_sec = 0;  // the inode's change time
  std::int64_t status_nsec = 0;
};

// The stamp of the file a host path leads to (through symbolic links);
// nothing when there is none.
std::optional<FileStamp> FileStampHost(const std::string& host_path);

// The stamp of an open file; nothing when the host cannot give it.
std::optional<FileStamp> FileStampOfDescriptor(int fd);

// True when now is of the file then was, of the same size, last change and
// last change of its inode.
bool IsUnchangedSince(const FileStamp& then, const FileStamp& now);

}  // namespace sysopkit
