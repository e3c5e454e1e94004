// Opening a file, device or FIFO for writing where it stands, emptied: what
// no open for writing may take is refused first (file_policy.h).
#pragma once

#include <string>

#include "common/host/descriptor.h"

namespace sysopkit {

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

}  // namespace sysopkit
