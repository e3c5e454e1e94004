// dosarc: the archiver that oldmail starts at \BBS\PKARC.COM, over Debian's
// arc. "dosarc U ARCHIVE FILESPEC..." stores the files in the archive and
// keeps them; "dosarc M ARCHIVE FILESPEC..." stores them and then deletes
// each file whose stored copy arc gives back byte for byte, so a file is
// never deleted that the archive does not hold. ARCHIVE without an
// extension gets ".ARC" (an existing one is found in any case).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/dos_error.h"
#include "common/file_ops.h"
#include "common/message.h"
#include "common/program_main.h"
#include "dosarc/arc_job.h"
#include "dosarc/archive_copy.h"
#include "dosarc/arc_run.h"

namespace sysopkit {
namespace {

constexpr const char* kUsage =
    "usage: dosarc U|M ARCHIVE FILESPEC...\n"
    "  U  store the files in ARCHIVE (.ARC added when it has no extension), keep them\n"
    "  M  store the files, then delete each one that the archive holds\n";

int Run(const std::vector<std::string>& params) {
  if (params.size() < 3 || !ArcCommandOf(params[0])) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  ArcJob job;
  job.command = *ArcCommandOf(params[0]);
  job.archive = ArchiveHostPath(params[1]);
  AddJobFiles(job, std::vector<std::string>(params.begin() + 2, params.end()));
  for (const std::string& name : job.skipped) {
    WriteMessage(stderr, "dosarc",
                 name +
                     " is passed over: not a regular file, or a name arc would read as a "
                     "wildcard or show as control codes");
  }
  if (job.files.empty()) return 0;  // arc would take every file of the directory

  // arc works on a copy, which takes the archive's place only once arc has
  // ended well; a file is deleted only once the archive in its place holds
  // it. The copy keeps other runs out of the directory until the end.
  Rewrite copy = BeginArchiveCopy(job.archive);
  ArcJob on_copy = job;
  on_copy.archive = copy.temp_host;
  std::fflush(stdout);
  const ArcRun store = RunArc(ArcStoreArguments(on_copy), false);
  if (store.status != 0) {
    WriteMessage(stderr, "dosarc",
                 ArcProgram() + " failed (status " + std::to_string(store.status) +
                     "); the archive and every file stay as they were");
    return 1;
  }
  CommitRewrite(copy);
  if (job.command == ArcCommand::kUpdate) return 0;

  // Each file is checked against the archive in its place just before it is
  // deleted, so a file that changed since it was stored stays.
  int result = 0;
  for (const std::string& file : job.files) {
    const ArcRun printed = RunArc(ArcPrintArguments(job, file), true);
    const std::optional<std::string> bytes = ReadWholeFileHost(file);
    if (printed.status == 0 && bytes && IsStoredCopy(printed.out, *bytes)) {
      EraseFileHost(file, file);
    } else {
      WriteMessage(stderr, "dosarc", file + " stays: the archive holds no copy of it");
      result = 1;
    }
  }
  return result;
}

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  const std::vector<std::string> params = sysopkit::Params(argc, argv);
  return sysopkit::RunStdioProgram("dosarc", [&] { return sysopkit::Run(params); });
}
