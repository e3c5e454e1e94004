// The kinds of file the programs tell apart, by a look at a host path.
#pragma once

#include <string>

namespace sysopkit {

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

}  // namespace sysopkit
