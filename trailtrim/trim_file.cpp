#include "trailtrim/trim_file.h"

#include "common/bounded_string.h"
#include "common/ctrl_break.h"
#include "common/rewrite.h"

namespace sysopkit {
namespace {

// Lines copied between two looks for Ctrl-Break: thousands of lines take far
// less than the tenth of a second in which Ctrl-Break must end the copy.
constexpr unsigned kLinesPerBreakCheck = 1024;

}  // namespace

void CopyTrimmed(TextFile& in, TextFile& out) {
  std::string spill;  // a line that crosses the end of the read buffer
  for (unsigned lines = 1; !IsEof(in); ++lines) {
    WriteLine(out, StripTrailingBlanks(ReadLineView(in, spill)));
    if (lines % kLinesPerBreakCheck == 0) CheckBreak();
  }
  CheckBreak();
}

void TrimFile(std::string_view file_name) {
  Rewrite rewrite = BeginRewrite(file_name, kTempName);
  CopyTrimmed(rewrite.in, rewrite.out);
  CommitRewrite(rewrite);
}

}  // namespace sysopkit
