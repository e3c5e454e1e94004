// dosarc's run: "U ARCHIVE FILESPEC..." stores the files in the archive and
// keeps them; "M ARCHIVE FILESPEC..." stores them and then erases each file
// whose stored copy arc gives back byte for byte, so a file is never erased
// that the archive does not hold.
//
// The job (arc_job.h) names the archive and the files; a name passed over
// gets a note on err. arc (arc_run.h) stores the files in a copy of the
// archive (archive_copy.h), which takes the archive's place only once arc
// has ended well; at every instant the archive is whole, old or new. For a
// move, each file is then printed back from the archive in its place and
// compared with the file just before it is erased, so a file that changed
// since it was stored, or that arc cannot give back, stays with a note.
// The directories of the files erased are synced once each before the run
// ends; a failed sync raises DosError, the erases standing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sysopkit {

// Runs dosarc with its parameters, its notes (and the short usage after a
// wrong command line) on err; out is flushed before arc, which writes to the
// same standard output, is started. Gives the exit code: 0 when every file
// was stored (and, for M, erased) or there was none; 1 after a wrong command
// line, a failed arc (archive and files as they were), a file passed over
// that the run was to store, or a file that stays. A failed file operation
// raises DosError, and Ctrl-Break CtrlBreak once arc has ended, for main to
// report.
int RunDosarc(const std::vector<std::string>& params, std::FILE* out, std::FILE* err);

}  // namespace sysopkit
