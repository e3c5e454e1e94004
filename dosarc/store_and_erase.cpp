#include "dosarc/store_and_erase.h"

#include <optional>

#include "common/files/erase.h"
#include "common/files/whole_file.h"
#include "common/host/message.h"
#include "common/signals/process.h"
#include "common/replace/dirty_directories.h"
#include "common/replace/rewrite.h"
#include "dosarc/arc_job.h"
#include "dosarc/arc_run.h"
#include "dosarc/archive_copy.h"

namespace sysopkit {
namespace {

constexpr const char* kShortUsage =
    "usage: dosarc U|M ARCHIVE FILESPEC...\n"
    "  U  store the files in ARCHIVE (.ARC added when it has no extension), keep them\n"
    "  M  store the files, then delete each one that the archive holds\n";

// Notes each name passed over; gives 1 when one of them is a file the run
// was to store, which stays.
int NotePassedOver(const ArcJob& job, std::FILE* err) {
  int result = 0;
  for (const PassedOver& passed : job.skipped) {
    WriteMessage(err, "dosarc",
                 passed.host_path + " is passed over: " + std::string(PassOverReason(passed.why)));
    if (KeepsAFile(passed.why)) result = 1;
  }
  return result;
}

// arc works on a copy, which takes the archive's place only once arc has
// ended well. The copy keeps other runs out of the directory until the end.
// Gives false, with a note, when arc failed.
bool StoreFiles(const ArcJob& job, std::FILE* out, std::FILE* err) {
  Rewrite copy = BeginArchiveCopy(job.archive);
  ArcJob on_copy = job;
  on_copy.archive = copy.temp_host();
  std::fflush(out);
  const ArcRun store = RunArc(ArcStoreArguments(on_copy), false);
  if (store.status != 0) {
    const std::string how = store.signal != 0
                                ? DescribeEnd({.result = store.status, .signal = store.signal})
                                : "failed (status " + std::to_string(store.status) + ")";
    WriteMessage(err, "dosarc",
                 ArcProgram() + " " + how + "; the archive and every file stay as they were");
    return false;
  }
  CommitRewriteByName(copy);
  return true;
}

// Each file is checked against the archive in its place just before it is
// erased, so a file that changed since it was stored stays. Each directory
// of an erased file is synced once at the end, so that the erases survive a
// power cut. Gives 1 when one stays.
int EraseStoredFiles(const ArcJob& job, std::FILE* err) {
  int result = 0;
  DirtyDirectories erased;
  for (const std::string& file : job.files) {
    const ArcRun printed = RunArc(ArcPrintArguments(job, file), true);
    const StoredCopy finding =
        CompareStoredCopy(printed.status, printed.out, ReadWholeFileHost(file));
    if (finding == StoredCopy::kSame) {
      EraseFileHost(file, file);
      AddDirectoryOf(erased, file, file);
    } else {
      WriteMessage(err, "dosarc", file + " stays: " + std::string(StaysReason(finding)));
      result = 1;
    }
  }
  SyncDirectories(erased);
  return result;
}

}  // namespace

int RunDosarc(const std::vector<std::string>& params, std::FILE* out, std::FILE* err) {
  if (params.size() < 3 || !ArcCommandOf(params[0])) {
    std::fputs(kShortUsage, err);
    return 1;
  }
  ArcJob job;
  job.command = *ArcCommandOf(params[0]);
  job.archive = ArchiveHostPath(params[1]);
  AddJobFiles(job, std::vector<std::string>(params.begin() + 2, params.end()));
  const int passed_over = NotePassedOver(job, err);
  if (job.files.empty()) return passed_over;  // arc would take every file of the directory
  if (!StoreFiles(job, out, err)) return 1;
  if (job.command == ArcCommand::kUpdate) return passed_over;
  return EraseStoredFiles(job, err) != 0 ? 1 : passed_over;
}

}  // namespace sysopkit
