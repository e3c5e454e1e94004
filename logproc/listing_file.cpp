/*
 * Decides where the listing goes and writes it when that is a file. The log is opened first,
 * because its host path is what an output name is checked against. Table lines then stream one by
 * one into an output file, which is committed after the last.
 */
#include "logproc/listing_file.h"

#include <cstddef>
#include <string_view>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_id.h"
#include "common/host/host_dir.h"
#include "common/replace/leftover_temps.h"
#include "common/replace/output_file.h"
#include "logline/log_line.h"

namespace sysopkit {
namespace {

void RefuseTheLogAsOutput(const std::string& out_name, const TextFile& log) {
  if (IsSameFileHost(HostPath(out_name), log.host_path)) {
    ThrowDos(kErrAccessDenied, "create", out_name, "it is the log being read");
  }
}

}  // namespace

bool OpenLogIfValid(const std::string& name, TextFile& log) {
  try {
    log = OpenLog(name);
  } catch (const DosError&) {
    // Only DosError becomes false; other exceptions pass through.
    return false;
  }
  return true;
}

bool ListingGoesToFile(const std::vector<std::string>& params, bool stdout_is_terminal) {
  // The size test comes first, so params[1] is read only when it exists. Three parameters give
  // false.
  return params.size() == 2 && !(params[1].empty() && stdout_is_terminal);
}

void WriteListingToFile(const std::string& out_name, const TextFile& log,
                        const MessageTable& table) {
  RefuseTheLogAsOutput(out_name, log);
  OutputFile output = BeginOutputFile(out_name);
  // What killed runs left where the listing's copy is made goes, so that it
  // does not pile up there.
  if (!output.temp_host().empty()) RemoveEndedTemporaries(HostDirectoryOf(output.temp_host()));
  std::size_t count = 0;
  WriteTable(table, [&output, &count](std::string_view line) {
    WriteLine(output.out(), line);
    if (++count % 4096 == 0) CheckBreak();
  });
  CommitOutputFile(output);
}

}  // namespace sysopkit
