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
#include "common/erase.h"
#include "common/message.h"
#include "common/process.h"
#include "common/program_main.h"
#include "common/usage.h"
#include "common/whole_file.h"
#include "dosarc/arc_job.h"
#include "dosarc/archive_copy.h"
#include "dosarc/arc_run.h"

namespace sysopkit {
namespace {

constexpr const char* kShortUsage =
    "usage: dosarc U|M ARCHIVE FILESPEC...\n"
    "  U  store the files in ARCHIVE (.ARC added when it has no extension), keep them\n"
    "  M  store the files, then delete each one that the archive holds\n";

const ProgramUsage kUsage{
    .program = "dosarc",
    .synopsis = {"dosarc U|M ARCHIVE FILESPEC..."},
    .parameters = {{"U|M", "U stores the files and keeps them, M deletes each one stored"},
                   {"ARCHIVE", "the archive, .ARC added when it has no extension"},
                   {"FILESPEC", "the files to store, wildcards allowed"}},
    .page = "dosarc(1)"};

int Run(const std::vector<std::string>& params) {
  if (params.size() < 3 || !ArcCommandOf(params[0])) {
    std::fputs(kShortUsage, stderr);
    return 1;
  }
  ArcJob job;
  job.command = *ArcCommandOf(params[0]);
  job.archive = ArchiveHostPath(params[1]);
  AddJobFiles(job, std::vector<std::string>(params.begin() + 2, params.end()));
  // A file passed over stays, and the run says so in its exit code.
  int result = 0;
  for (const PassedOver& passed : job.skipped) {
    WriteMessage(stderr, "dosarc",
                 passed.host_path + " is passed over: " + std::string(PassOverReason(passed.why)));
    if (KeepsAFile(passed.why)) result = 1;
  }
  if (job.files.empty()) return result;  // arc would take every file of the directory

  // arc works on a copy, which takes the archive's place only once arc has
  // ended well; a file is deleted only once the archive in its place holds
  // it. The copy keeps other runs out of the directory until the end.
  Rewrite copy = BeginArchiveCopy(job.archive);
  ArcJob on_copy = job;
  on_copy.archive = copy.temp_host();
  std::fflush(stdout);
  const ArcRun store = RunArc(ArcStoreArguments(on_copy), false);
  if (store.status != 0) {
    const std::string how = store.signal != 0
                                ? DescribeEnd({.result = store.status, .signal = store.signal})
                                : "failed (status " + std::to_string(store.status) + ")";
    WriteMessage(stderr, "dosarc",
                 ArcProgram() + " " + how + "; the archive and every file stay as they were");
    return 1;
  }
  CommitRewriteByName(copy);
  if (job.command == ArcCommand::kUpdate) return result;

  // Each file is checked against the archive in its place just before it is
  // deleted, so a file that changed since it was stored stays.
  for (const std::string& file : job.files) {
    const ArcRun printed = RunArc(ArcPrintArguments(job, file), true);
    const StoredCopy finding =
        CompareStoredCopy(printed.status, printed.out, ReadWholeFileHost(file));
    if (finding == StoredCopy::kSame) {
      EraseFileHost(file, file);
    } else {
      WriteMessage(stderr, "dosarc", file + " stays: " + std::string(StaysReason(finding)));
      result = 1;
    }
  }
  return result;
}

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  const std::vector<std::string> params = sysopkit::Params(argc, argv);
  return sysopkit::RunStdioProgram("dosarc", [&] { return sysopkit::Run(params); });
}
