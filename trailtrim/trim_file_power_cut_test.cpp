#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"
#include "trailtrim/trim_file.h"

namespace sysopkit {
namespace {

// count lines each ended by blanks: more than one block of the cleaning.
std::string BlankEndedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "   \r\n";
  return text;
}

// A cut anywhere in a cleaning leaves the file as it was or cleaned, and a
// cleaning that is done is on disk.
TEST(TrimFilePowerCut, TheFileIsOldOrCleanedAtEveryCut) {
  struct {
    const char* what;
    std::string name;
    std::string bytes;
  } const cases[] = {
      {"a file of the current directory", "f.txt", "a  \r\nb\t \r\n  \r\n"},
      {"a file in a directory below", "sub/g.txt", "x \r\n"},
      {"a file of many blocks", "f.txt", BlankEndedLines(3000)},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    WriteFileBytes(c.name, c.bytes);
    const PowerCutRun run = RecordPowerCut(dir.path, [&] {
      TrimFile(c.name);
      return 0;
    });
    const std::string cleaned = ReadFileBytes(c.name);
    // The cut falls at the replace too, not only before and after it.
    EXPECT_TRUE(std::any_of(run.steps.begin(), run.steps.end(), [&](const CutStep& step) {
      return step.op.ends_with(" -> " + c.name + ")");
    })) << c.what;
    EXPECT_NE(cleaned, c.bytes) << c.what;
    EXPECT_EQ(
        FirstBrokenState(
            run, [&](const FileImage& disk) { return OldOrNew(disk, c.name, c.bytes, cleaned); }),
        "")
        << c.what;
    EXPECT_EQ(ChangesNotDurable(run), "") << c.what;
  }
}

}  // namespace
}  // namespace sysopkit
