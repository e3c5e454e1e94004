// The one way a file goes to another name: a move, or a rename, that never
// replaces a file unless its rules say so (the clean-up rule is
// rewrite_rule.h's).
//
// What moves: a regular file, or a symbolic link, which moves as a link
// (what it leads to is never opened, and stays where it is). A directory,
// device, FIFO or socket never moves: it is refused with DOS error 5
// (RefuseNotRegular), untouched, or, as the rules say, left where it is
// (Moved::kNotRegularStays). A read-only file (IsReadOnlyMode; for a
// link, the file it leads to) is refused with 5, and so is a new name that
// exists (RefuseExisting) unless the rules replace: both files stay as they
// were.
//
// What the new name may hold, with the rules' replace_existing: a regular
// file, which the move replaces. Refused with 5, both files as they were: a
// directory, device, FIFO or socket (RefuseNotRegular), a symbolic link, a
// read-only file (IsReadOnlyMode). The file moved itself under the new name
// (a hard link of it, or the file a moved link leads to) is never replaced
// by itself: both names stay (Moved::kSameFileStays).
//
// How it moves: within one file system, one rename that never replaces
// (RenameNoReplace); where the name is taken and the rules replace, then one
// rename over the file there. Across file systems, as the rules say:
//   - a regular file is copied byte for byte into a temporary file of its
//     own name in the new name's directory, synced, with the original's
//     owner, permission bits and modification time, put in place by one
//     rename (over the file there when it replaces, what stands there
//     checked again first; else never replacing a file), and only then the
//     original erased (a failure or Ctrl-Break during the copy removes it
//     and leaves the original); a symbolic link does not move (MoveFileHost
//     gives Moved::kLinkStays);
//   - or, for a rename as DOS makes it, the move is refused with 5 as the
//     host refuses it, both files as they were.
// Raises DosError for the rules' operation: 2 or 3 missing, 5 as above; the
// failure of the erase after a copy names the file's new place.
#pragma once

#include <string>
#include <string_view>

namespace sysopkit {

struct MoveRules {
  const char* operation = "move";   // the verb of its messages
  bool across_file_systems = true;  // copy across them; false: refused
  bool not_regular_stays = false;   // a directory, device...: left, not refused
  bool replace_existing = false;    // a regular file of the new name is replaced
};

// A rename as DOS makes it: within one drive only.
constexpr MoveRules kRenameRules{"rename", false};

enum class Moved { kMoved, kLinkStays, kNotRegularStays, kSameFileStays };

// Moves the closed file old_name to new_name (DOS names).
Moved MoveFile(std::string_view old_name, std::string_view new_name, const MoveRules& rules = {});

// MoveFile of host paths taken as they are (a match of a directory search);
// the names are shown in messages.
Moved MoveFileHost(const std::string& old_host, const std::string& new_host,
                   std::string_view old_name, std::string_view new_name,
                   const MoveRules& rules = {});

// rename() of host paths that never replaces new_host (a hard link and an
// unlink where the file system cannot rename so); false with errno set when
// it fails.
bool RenameNoReplace(const std::string& old_host, const std::string& new_host);

}  // namespace sysopkit
