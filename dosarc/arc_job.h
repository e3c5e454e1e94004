// dosarc's job: what the two command tails of an archiver in the PKARC manner
// ask ("U ARCHIVE FILESPEC...": store the files, keep them; "M ARCHIVE
// FILESPEC...": store them, then delete each one stored), and the command
// lines of Debian's arc (5.21) that do it.
//
// Facts about arc that the job is built around:
//   - with no file names it takes every file of the current directory (and M
//     deletes them all): a job with no files runs nothing;
//   - it appends a lower-case ".arc" to an archive name without extension,
//     so an archive made on DOS as "OLDMAIL.ARC" would be missed: the job
//     names the archive that exists, in any case, by its real name;
//   - for a member name longer than 12 characters it asks a yes/no question,
//     or with its option w skips the file with a note ("Skipping file"): the
//     job passes no such name, it passes the file over itself;
//   - it matches "*", "?" and "[" in file names as its own wildcards, with
//     regard to case: the job passes only names already matched by the
//     suite's search, and never one holding those characters;
//   - it writes the name of each file it stores to the terminal as it
//     stands: a name holding a byte outside printable ASCII is never passed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysopkit {

enum class ArcCommand { kUpdate, kMove };

// Why a name that a word gave is not stored.
enum class PassOver {
  kNotRegular,   // missing, a directory, a device...: no file to store
  kTheArchive,   // the archive itself
  kNameTooLong,  // more than 12 characters: an ARC archive cannot hold the name
  kArcWildcard,  // holds "*", "?" or "[", which arc would read as its wildcards
  kUnprintable,  // holds a byte outside printable ASCII, which arc would show raw
};

struct PassedOver {
  std::string host_path;
  PassOver why;
  bool operator==(const PassedOver&) const = default;
};

struct ArcJob {
  ArcCommand command = ArcCommand::kUpdate;
  std::string archive;              // host path of the archive, with its extension
  std::vector<std::string> files;   // host paths of the files to store, in name order
  std::vector<PassedOver> skipped;  // names passed over, in the order met
};

// The note that a name is passed over, after the name: "is passed over: ...".
std::string_view PassOverReason(PassOver why);

// Whether a name passed over for that reason is a file the run was to store
// and keeps (a run that keeps one ends with 1), as the names that an ARC
// archive cannot hold or arc cannot be given are.
bool KeepsAFile(PassOver why);

// The command letter: U or M in either case; nullopt for any other word.
std::optional<ArcCommand> ArcCommandOf(std::string_view word);

// The archive's host path for a DOS name or host path (as AddJobFiles takes
// them): a name with an extension as it maps; one without names the existing NAME.ARC in
// any case (the first in name order), else NAME.arc when the name holds a
// lower-case letter and NAME.ARC when it does not. Raises DosError 5 when
// the archive exists and is not a regular file (arc would never end on a
// directory).
std::string ArchiveHostPath(std::string_view name);

// The files that the words name (DOS names, or host paths taken as they are
// when they begin with "/"): a wildcard is
// matched as the suite's search matches it (ordinary files, without regard
// to case), a name without one is taken when it is a regular file. Names
// that are no regular file, are longer than 12 characters, hold arc's
// wildcard characters or a byte outside printable ASCII are added to skipped,
// with the reason. The archive itself is never one of the files.
void AddJobFiles(ArcJob& job, const std::vector<std::string>& words);

// The arguments of arc (without the program): "uw" to update, "aw" to add
// for a move (the deletion is dosarc's, after each file is checked), the
// archive, the files.
std::vector<std::string> ArcStoreArguments(const ArcJob& job);

// The arguments of arc that print one stored member to the standard output.
std::vector<std::string> ArcPrintArguments(const ArcJob& job, const std::string& file);

// Whether what arc printed for a member is the file's bytes (arc ends each
// member it prints with a form feed).
bool IsStoredCopy(std::string_view printed, std::string_view file_bytes);

// What the archive holds of a file, as a move finds it before the delete.
enum class StoredCopy {
  kSame,        // the file's bytes: the file may go
  kDiffers,     // a copy that is not the file's bytes (short, longer, other bytes)
  kNone,        // no copy: arc could not print the member
  kUnreadable,  // the file could not be read back to be compared
};

// The finding from arc's print of the member (its exit status and standard
// output) and the file's bytes (nullopt when they could not be read).
StoredCopy CompareStoredCopy(int print_status, std::string_view printed,
                             const std::optional<std::string>& file_bytes);

// Why a file that is not kSame stays, after "FILE stays: ".
std::string_view StaysReason(StoredCopy finding);

}  // namespace sysopkit
