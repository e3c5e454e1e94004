// Erase, look at and tell files apart, with the DOS rules on the host, and
// the policies every file service of the common layer applies.
//
// A read-only file is one whose owner has no write permission; erasing,
// renaming, moving or replacing it is refused with DOS error 5, also when
// the program runs as root (IsReadOnlyMode is that rule, RefuseReadOnly its
// refusal). Nothing is ever renamed or moved over a file that exists
// (RefuseExisting), but by a move whose rules replace. Only a regular file
// is written, replaced, moved or erased: anything else is refused with 5 and
// a reason that says what it is (RefuseNotRegular). A move or rename is
// move_file.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/descriptor.h"

namespace sysopkit {

// ---- The policies, each in one place ----

// The reason of a refusal of a read-only file.
constexpr const char* kReadOnlyReason = "read-only file";

// True for the mode of a read-only file: its owner has no write bit. The
// one rule, also for root.
bool IsReadOnlyMode(unsigned mode);

// Raises DosError 5 for operation on name: a read-only file.
[[noreturn]] void RefuseReadOnly(const std::string& operation, const std::string& name);

// Raises DosError 5 for operation on name: a file of that name exists, and
// nothing replaces it.
[[noreturn]] void RefuseExisting(const std::string& operation, const std::string& name);

// Raises DosError 5 for operation on name, a node of the given mode that is
// no regular file (NotRegularReason says what it is).
[[noreturn]] void RefuseNotRegular(const std::string& operation, const std::string& name,
                                   unsigned mode);

// ---- end of the policies ----

// rename() of host paths that never replaces new_host (a hard link and an
// unlink where the file system cannot rename so); false with errno set when
// it fails.
bool RenameNoReplace(const std::string& old_host, const std::string& new_host);

// The whole content of the regular file at the host path; nullopt when it is
// missing, is no regular file (nothing waits for a FIFO) or cannot be read.
std::optional<std::string> ReadWholeFileHost(const std::string& host_path);

// Whether the regular files at two host paths hold the same bytes, compared
// a block at a time; false when either is missing, is no regular file or
// cannot be read.
bool SameBytesHost(const std::string& host_a, const std::string& host_b);

// Whether OpenForWritingHost makes a file that is missing.
enum class Missing { kCreate, kRefuse };

// Raises DosError 5 for operation on name when host_path is a directory or
// read-only (IsReadOnlyMode, also for root): what no open for writing may
// take. Nothing when it is missing.
void RefuseUnwritableHost(const std::string& host_path, const std::string& operation,
                          const std::string& name);

// Opens host_path for writing in place, emptied: a file, or a device or FIFO
// (the standard output of a script, a GPIO value). RefuseUnwritableHost
// first; the open never waits (a FIFO that nobody reads is 152 at once), and
// the descriptor then blocks as any other. A missing file is made (kCreate,
// mode 0666 less the umask) or raises 2, or 3 for a missing directory
// (kRefuse). name is shown in messages.
Descriptor OpenForWritingHost(const std::string& host_path, const std::string& operation,
                              const std::string& name, Missing missing);

// "not a regular file: it is a FIFO" and so on, for a file mode.
std::string NotRegularReason(unsigned mode);

// The kinds of file the programs tell apart.
enum class FileKind { kMissing, kRegular, kDirectory, kLink, kOther };

// Whether a look at a host path follows a symbolic link to where it leads
// (a link there is never kLink) or sees the link itself.
enum class Links { kFollow, kItself };

// What a look at a host path found.
struct FileKindFound {
  FileKind kind = FileKind::kMissing;  // kMissing: nothing there, or it cannot be looked at
  unsigned mode = 0;                   // the file's mode (for NotRegularReason); 0 when missing
  int error = 0;                       // kMissing: the errno of the look
};

// The kind of the file at a host path.
FileKindFound FileKindHost(const std::string& host_path, Links links = Links::kFollow);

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

// True when the file at the host path exists and its owner lacks the write bit.
bool IsReadOnlyHost(const std::string& host_path);

// Erases a closed file (a symbolic link itself, not where it leads). Raises
// DosError: 2 missing, 3 path missing, 5 read-only, or a directory, device,
// FIFO or socket.
void EraseFile(std::string_view name);

// EraseFile of a host path taken as it is (a match of a directory search,
// DirEntry::host_path); name is shown in messages.
void EraseFileHost(const std::string& host_path, std::string_view name);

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

// The names in the directory at host_dir ("." and ".." left out), in the
// order the host gives them. Raises DosError for operation on name (the file
// shown in the message): 3 when the directory is missing or is no
// directory; the host's reason for the rest, also for a read that fails part
// way (ReadHostDirectory, host_dir.h).
std::vector<std::string> DirectoryNamesHost(const std::string& host_dir, const char* operation,
                                            const std::string& name);

}  // namespace sysopkit
