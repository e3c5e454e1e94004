// The policies every file service of the common layer applies, each in one
// place.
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

#include <string>

namespace sysopkit {

// The reason of a refusal of a read-only file.
constexpr const char* kReadOnlyReason = "read-only file";

// True for the mode of a read-only file: its owner has no write bit. The
// one rule, also for root.
bool IsReadOnlyMode(unsigned mode);

// True when the file at the host path exists and its owner lacks the write bit.
bool IsReadOnlyHost(const std::string& host_path);

// Raises DosError 5 for operation on name: a read-only file.
[[noreturn]] void RefuseReadOnly(const std::string& operation, const std::string& name);

// Raises DosError 5 for operation on name: a file of that name exists, and
// nothing replaces it.
[[noreturn]] void RefuseExisting(const std::string& operation, const std::string& name);

// Raises DosError 5 for operation on name, a node of the given mode that is
// no regular file (NotRegularReason says what it is).
[[noreturn]] void RefuseNotRegular(const std::string& operation, const std::string& name,
                                   unsigned mode);

// "not a regular file: it is a FIFO" and so on, for a file mode.
std::string NotRegularReason(unsigned mode);

}  // namespace sysopkit
