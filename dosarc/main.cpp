// dosarc: the archiver that oldmail starts at \BBS\PKARC.COM, over Debian's
// arc. "dosarc U ARCHIVE FILESPEC..." stores the files in the archive and
// keeps them; "dosarc M ARCHIVE FILESPEC..." stores them and then deletes
// each file whose stored copy arc gives back byte for byte, so a file is
// never deleted that the archive does not hold. ARCHIVE without an
// extension gets ".ARC" (an existing one is found in any case).
#include <cstdio>

#include "common/host/command_line.h"
#include "common/screen/program_main.h"
#include "common/screen/usage.h"
#include "dosarc/store_and_erase.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "dosarc",
    .synopsis = {"dosarc U|M ARCHIVE FILESPEC..."},
    .parameters = {{"U|M", "U stores the files and keeps them, M deletes each one stored"},
                   {"ARCHIVE", "the archive, .ARC added when it has no extension"},
                   {"FILESPEC", "the files to store, wildcards allowed"}},
    .page = "dosarc(1)"};

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunStdioProgram("dosarc", [argc, argv] {
    return sysopkit::RunDosarc(sysopkit::Params(argc, argv), stdout, stderr);
  });
}
