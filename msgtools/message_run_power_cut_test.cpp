#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"
#include "msgtools/message_run.h"

namespace sysopkit {
namespace {

const std::string kMessages =
    "[A1] To: W1XYZ\r\nbody a\r\n/EX\r\n[B2] To: K0ZZZ\r\nx\r\ny\r\n/EX\r\n[C3]\r\nlast\r\n/EX\r\n";
// Each message as its output file holds it.
const std::vector<std::string> kEach = {"[A1] To: W1XYZ\r\nbody a\r\n",
                                        "[B2] To: K0ZZZ\r\nx\r\ny\r\n", "[C3]\r\nlast\r\n"};

PowerCutRun SplitIntoOut() {
  return RecordPowerCut(".", [] {
    Captured out;
    Captured err;
    return RunMsgsplit({"m.msg", "out"}, out.file, err.file);
  });
}

// Every message is in its message file or whole in its output file.
std::string EveryMessageKept(const FileImage& disk) {
  for (const std::string& message : kEach) {
    const std::string wrong = InFileOrInDir(disk, message, "m.msg", "out");
    if (!wrong.empty()) return wrong;
  }
  return "";
}

// The files of out/ in a state.
FileImage OutputFiles(const FileImage& disk) {
  FileImage files;
  for (const auto& [path, bytes] : disk) {
    if (path.starts_with("out/")) files[path] = bytes;
  }
  return files;
}

struct MsgsplitPowerCut : testing::Test {
  ScopedTempDir temp;
  void SetUp() override {
    ASSERT_EQ(mkdir("out", 0755), 0);
    WriteFileBytes("m.msg", kMessages);
  }
};

// Into an empty directory: no cut loses a message, and the output files are
// on disk when the run is done.
TEST_F(MsgsplitPowerCut, IntoAnEmptyDirectoryNoCutLosesAMessage) {
  const PowerCutRun run = SplitIntoOut();
  ASSERT_EQ(run.code, 0);
  EXPECT_FALSE(FileExists("m.msg"));
  EXPECT_EQ(FirstBrokenState(run, EveryMessageKept), "");
  FileImage durable;
  for (const CrashState& state : CrashStatesOf(run)) {
    if (state.step + 1 == run.steps.size() && state.kind == "synced only") durable = state.files;
  }
  EXPECT_EQ(OutputFiles(durable), OutputFiles(FinalFiles(run)));
  EXPECT_EQ(OutputFiles(FinalFiles(run)).size(), 3u);
}

// The erase of the message file is on disk when the run is done: else a cut
// after the run would bring the file back, to be split again the next night.
TEST_F(MsgsplitPowerCut, TheEraseOfTheMessageFileIsOnDiskWhenTheRunIsDone) {
  const PowerCutRun run = SplitIntoOut();
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(ChangesNotDurable(run), "");
}

// The new copies are synced before they are renamed over the files that
// were there: each output file old or new at every cut.
TEST_F(MsgsplitPowerCut, AnOutputFileThatWasThereIsOldOrNewAtEveryCut) {
  const std::string old_bytes = "[A1] an older one\r\n";
  WriteFileBytes("out/TA1", old_bytes);
  const PowerCutRun run = SplitIntoOut();
  ASSERT_EQ(run.code, 0);
  const std::string new_bytes = ReadFileBytes("out/TA1");
  EXPECT_EQ(FirstBrokenState(run,
                             [&](const FileImage& disk) {
                               const std::string wrong =
                                   OldOrNew(disk, "out/TA1", old_bytes, new_bytes);
                               return wrong.empty() ? EveryMessageKept(disk) : wrong;
                             }),
            "");
  EXPECT_EQ(ChangesNotDurable(run), "");
}

// msgsort over two message files into a directory that holds the file of
// one of their messages already: at every cut each message is in its message
// file or whole in its output file, and that file is old or new; when the run
// is done, both erases and every output file are on disk.
TEST(MsgsortPowerCut, NoCutLosesAMessageAndTheRunIsOnDiskWhenDone) {
  ScopedTempDir temp;
  ASSERT_EQ(mkdir("out", 0755), 0);
  const std::string first = "[A1] To: W1XYZ\r\nh2\r\nFrom: K0ZZZ\r\nh4\r\nbody\r\n";
  const std::string second = "[B2] To: N0NE\r\nh2\r\nFrom: W1XYZ\r\nh4\r\nmore\r\n";
  const std::string third = "[C3] To: N0NE\r\nh2\r\nFrom: N0NE\r\nh4\r\nother\r\n";
  WriteFileBytes("a.msg", first + "/EX\r\n" + second + "/EX\r\n");
  WriteFileBytes("b.msg", third + "/EX\r\n");
  const std::string old_bytes = "[A1] an older one\r\n";
  WriteFileBytes("out/MA1", old_bytes);
  const PowerCutRun run = RecordPowerCut(".", [] {
    Captured out;
    Captured err;
    return RunMsgsort({"a.msg", "b.msg", "W1XYZ", "out"}, out.file, err.file);
  });
  ASSERT_EQ(run.code, 0);
  ASSERT_EQ(ReadFileBytes("out/MA1"), first);
  EXPECT_EQ(FirstBrokenState(run,
                             [&](const FileImage& disk) {
                               std::string wrong = OldOrNew(disk, "out/MA1", old_bytes, first);
                               if (wrong.empty())
                                 wrong = InFileOrInDir(disk, first, "a.msg", "out");
                               if (wrong.empty())
                                 wrong = InFileOrInDir(disk, second, "a.msg", "out");
                               if (wrong.empty())
                                 wrong = InFileOrInDir(disk, third, "b.msg", "out");
                               return wrong;
                             }),
            "");
  EXPECT_EQ(ChangesNotDurable(run), "");
}

}  // namespace
}  // namespace sysopkit
