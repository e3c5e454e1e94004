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
//   - for a member name longer than 12 characters it asks a yes/no question:
//     its option w skips such a file with a note instead;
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

struct ArcJob {
  ArcCommand command = ArcCommand::kUpdate;
  std::string archive;               // host path of the archive, with its extension
  std::vector<std::string> files;    // host paths of the files to store, in name order
  std::vector<std::string> skipped;  // names passed over (not regular files, arc wildcards)
};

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
// that are no regular file, hold arc's wildcard characters or a byte outside
// printable ASCII are added to skipped. The archive itself is never one of the files.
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

}  // namespace sysopkit
