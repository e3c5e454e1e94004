// oldmail's work on one mail file that the search found: its pages read for
// the display, and the menu's delete and rename (or move).
//
// Only a regular file is read as mail: a FIFO would hold the display until
// something wrote to it, a device might never end it; either is refused
// with 5 before it is opened. A directory is left to the open, which
// refuses it. A rename never replaces: a name that is taken ends the run
// with 5, both files as they were.
#pragma once

#include <string>

#include "common/files/dir_search.h"
#include "common/files/text_file.h"
#include "common/replace/dirty_directories.h"
#include "oldmail/mail_pages.h"

namespace sysopkit {

// Opens a match for reading, as above. Raises DosError.
TextFile OpenMailFile(const DirEntry& entry);

// Reads the match's pages to sink (ShowMailPages) and closes it. Raises
// DosError when it cannot be opened or read, and what the sink raises.
void ReadMailPages(const DirEntry& entry, const MailPageSink& sink);

// Erases the match, its directory noted in changed (synced once at the end
// of the run, DirtyDirectories). Raises DosError.
void DeleteMailFile(const DirEntry& entry, DirtyDirectories& changed);

enum class Renamed {
  kNoName,    // the new name was empty: nothing done
  kCantFind,  // the match cannot be opened any more (gone since the search)
  kRenamed,
};

// Renames the match to the typed new name, cut to kMaxNewName first: a bare
// name stays in the match's directory, one with a directory part or a drive
// moves it there (RenameTargetHost). Raises DosError: 5 for a name that is
// taken, as a rename does otherwise. The directory left and the one
// entered are noted in changed.
Renamed RenameMailFile(const DirEntry& entry, std::string new_name, DirtyDirectories& changed);

}  // namespace sysopkit
