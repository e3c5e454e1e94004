// The flags of the common layer's opens, named once.
#pragma once

#include <fcntl.h>

namespace sysopkit {

// Every open adds these: no program started gets the descriptor, and a
// terminal opened never becomes the controlling one.
constexpr int kOpenBaseFlags = O_CLOEXEC | O_NOCTTY;

// A file made under a name nothing has yet, for writing: never a file that
// is there already, never through a symbolic link.
constexpr int kCreateExclusiveFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;

}  // namespace sysopkit
