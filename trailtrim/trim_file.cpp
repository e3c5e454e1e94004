#include "trailtrim/trim_file.h"

#include "common/bounded_string.h"
#include "common/ctrl_break.h"
#include "common/rewrite.h"

namespace sysopkit {

void CopyTrimmed(TextFile& in, TextFile& out) {
  while (!IsEof(in)) {
    std::string line = ReadLine(in);
    WriteLine(out, StripTrailingBlanks(line));
    CheckBreak();
  }
}

void TrimFile(std::string_view file_name) {
  Rewrite rewrite = BeginRewrite(file_name, kTempName);
  CopyTrimmed(rewrite.in, rewrite.out);
  CommitRewrite(rewrite);
}

}  // namespace sysopkit
