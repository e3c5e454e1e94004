// fwdmaint's run over the forward files: every file that the wildcard
// matches, rewritten in turn by the pass over one forward file
// (forward_pass.h) through the temporary file "Temp.@@@" in the directory of
// the file it is (or leads to).
//
// The matches are collected before the first file is replaced, so that no
// file is met twice; a match named "Temp.@@@" (in any case), or a link that
// leads to one, is a leftover temporary file and no forward file. The files
// are rewritten in one pass of rewrites in place (rewrite.h): each new copy
// is synced before it takes its file's place, and each directory is synced
// once, at the end of the run or at the stop that ends it. A full entry
// array (ArraySizeExceeded) stops the run: the file being rewritten stays as
// it was, the temporary file keeping what was written of it, and the files
// before it keep their new copies. Whatever else a rewrite raises (DosError,
// CtrlBreak) passes on with the file being rewritten as it was.
#pragma once

#include <string>
#include <string_view>

#include "common/files/dir_search.h"
#include "common/host/dos_name.h"
#include "common/replace/rewrite.h"
#include "common/files/text_file.h"
#include "fwdmaint/entry_changes.h"
#include "fwdmaint/forward_pass.h"

namespace sysopkit {

// The temporary file of every rewrite of the run.
constexpr std::string_view kForwardTempName = "Temp.@@@";

// Rewrites every forward file that pattern (a DOS wildcard) matches,
// applying change, with state reused for each. The observer has the
// members of the pass's (PassObserver) and file_started(name, change),
// called before a file's pass with its name as the search found it; once a
// file's pass has ended, phase_changed(Phase::kWritingToDisk) comes before
// the new copy replaces the file.
template <typename Observer>
void RewriteForwardFiles(ForwardPassState& state, const ForwardChange& change,
                         const std::string& pattern, const Observer& observer);

// ---- The run itself, here so that the pass calls the observer directly.

namespace forward_files_steps {

template <typename Observer>
void RewriteForwardFile(ForwardPassState& state, const ForwardChange& change,
                        const std::string& dir, const DirEntry& entry, const Observer& observer,
                        RewritePass& pass) {
  Rewrite rewrite = BeginRewriteInPass(pass, entry.host_path, dir + entry.name);
  observer.file_started(entry.name, change);
  TextFile& temp = rewrite.out();
  const auto source = LinesOf(rewrite.in());
  const LineSink sink{[&temp](std::string_view line) { WriteLine(temp, line); }};
  try {
    ProcessForwardFile(state, change, source, sink, observer);
  } catch (const ArraySizeExceeded&) {
    LeaveRewrite(rewrite);  // the part written so far stays; the forward file is untouched
    throw;
  }
  observer.phase_changed(Phase::kWritingToDisk);
  // The forward file is replaced only once its new copy is whole on disk.
  CommitRewrite(rewrite);
}

}  // namespace forward_files_steps

template <typename Observer>
void RewriteForwardFiles(ForwardPassState& state, const ForwardChange& change,
                         const std::string& pattern, const Observer& observer) {
  const DirSearch search = FindFiles(pattern, kAttrAny);
  const std::string dir = DirPart(pattern);
  // A stop ends the pass too, so that the files rewritten before it are on disk.
  RewritePass pass = BeginRewritePass(kForwardTempName);
  for (const DirEntry& entry : search.entries) {
    if (LeadsToName(entry.host_path, kForwardTempName)) continue;
    forward_files_steps::RewriteForwardFile(state, change, dir, entry, observer, pass);
  }
  EndRewritePass(pass);
}

}  // namespace sysopkit
