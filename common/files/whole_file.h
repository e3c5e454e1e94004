// A regular file's bytes taken whole: read at once, or compared with
// another's. Never waits for a FIFO; gives no error, only whether it could.
#pragma once

#include <optional>
#include <string>

namespace sysopkit {

// The whole content of the regular file at the host path; nullopt when it is
// missing, is no regular file (nothing waits for a FIFO) or cannot be read.
std::optional<std::string> ReadWholeFileHost(const std::string& host_path);

// Whether the regular files at two host paths hold the same bytes, compared
// a block at a time; false when either is missing, is no regular file or
// cannot be read.
bool SameBytesHost(const std::string& host_a, const std::string& host_b);

}  // namespace sysopkit
