#include "fwdmaint/forward_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using Lines = std::vector<std::string>;

// What the run reported, one word a report: the files started and each
// file's going to disk (the pass's own phases and lines left out).
struct Recorder {
  std::vector<std::string>& reports;
  void file_started(std::string_view name, const ForwardChange&) const {
    reports.push_back("start " + std::string(name));
  }
  void phase_changed(Phase phase) const {
    if (phase == Phase::kWritingToDisk) reports.push_back("to disk");
  }
  void subsection_shown(std::string_view, bool) const {}
  void line_counted(std::uint16_t) const {}
};

const std::string kUnsorted = Crlf({"g  w1aw", "hd", "K2B", "k1a", "-"});
const std::string kSorted = Crlf({"G  W1AW", "hd", "W1AW", "K1A", "K2B", "-"});

// A subsection with one entry more than an array holds.
std::string TooManyEntries() {
  Lines lines = {"G  W1AW", "hd", "K0"};
  for (int i = 0; i < 501; ++i) lines.push_back("1" + std::to_string(1000 + i));
  lines.push_back("-");
  return Crlf(lines);
}

struct ForwardFilesRun : ::testing::Test {
  // Runs a sort over pattern; gives the DOS code of its DosError, or 0.
  int Sort(const std::string& pattern) {
    ForwardChange change;
    change.operation = Operation::kSort;
    try {
      RewriteForwardFiles(*state, change, pattern, Recorder{reports});
    } catch (const DosError& error) {
      return error.code;
    }
    return 0;
  }
  ScopedTempDir dir;
  std::unique_ptr<ForwardPassState> state = std::make_unique<ForwardPassState>();
  std::vector<std::string> reports;
};

// Every match is rewritten in name order; a leftover temporary file, or a
// link leading to one, is no forward file and is cleared.
TEST_F(ForwardFilesRun, EachMatchIsRewrittenAndALeftoverTemporaryFileIsNone) {
  WriteFileBytes("B.FWD", kUnsorted);
  WriteFileBytes("A.FWD", kUnsorted);
  WriteFileBytes("temp.@@@", "left by a killed run");
  ASSERT_EQ(symlink("temp.@@@", "LINK.FWD"), 0);
  WriteFileBytes("OTHER.TXT", kUnsorted);
  EXPECT_EQ(Sort("*.*"), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"start A.FWD", "to disk", "start B.FWD", "to disk",
                                               "start OTHER.TXT", "to disk"}));
  EXPECT_EQ(ReadFileBytes("A.FWD"), kSorted);
  EXPECT_EQ(ReadFileBytes("B.FWD"), kSorted);
  EXPECT_FALSE(FileExists("temp.@@@"));
  EXPECT_EQ(DirectoryNames(),
            (std::vector<std::string>{"A.FWD", "B.FWD", "LINK.FWD", "OTHER.TXT"}));
}

// A full entry array stops the run: the files before keep their new copies,
// the file at hand stays, its temporary file showing how far the pass came,
// and the files after it are not met.
TEST_F(ForwardFilesRun, AFullEntryArrayStopsTheRunAtItsFile) {
  const std::string too_many = TooManyEntries();
  WriteFileBytes("A.FWD", kUnsorted);
  WriteFileBytes("B.FWD", too_many);
  WriteFileBytes("C.FWD", kUnsorted);
  ForwardChange change;
  EXPECT_THROW(RewriteForwardFiles(*state, change, "*.FWD", Recorder{reports}), ArraySizeExceeded);
  EXPECT_EQ(reports, (std::vector<std::string>{"start A.FWD", "to disk", "start B.FWD"}));
  EXPECT_EQ(ReadFileBytes("A.FWD"), kSorted);
  EXPECT_EQ(ReadFileBytes("B.FWD"), too_many);
  EXPECT_EQ(ReadFileBytes("C.FWD"), kUnsorted);
  EXPECT_EQ(ReadFileBytes("Temp.@@@"), Crlf({"G  W1AW", "hd"}));
}

// A read-only forward file ends the run with 5: the files before keep their
// new copies, it and the files after it stay as they were.
TEST_F(ForwardFilesRun, AReadOnlyFileEndsTheRunWithTheFilesAfterItAsTheyWere) {
  WriteFileBytes("A.FWD", kUnsorted);
  WriteFileBytes("B.FWD", kUnsorted, 0444);
  WriteFileBytes("C.FWD", kUnsorted);
  EXPECT_EQ(Sort("*.FWD"), 5);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"start A.FWD", "to disk", "start B.FWD", "to disk"}));
  EXPECT_EQ(ReadFileBytes("A.FWD"), kSorted);
  EXPECT_EQ(ReadFileBytes("B.FWD"), kUnsorted);
  EXPECT_EQ(ReadFileBytes("C.FWD"), kUnsorted);
}

// A wildcard with a directory part finds the files there and rewrites each
// in its own directory.
TEST_F(ForwardFilesRun, AWildcardWithADirectoryRewritesThere) {
  ASSERT_EQ(mkdir("fwd", 0755), 0);
  WriteFileBytes("fwd/A.FWD", kUnsorted);
  WriteFileBytes("A.FWD", kUnsorted);
  EXPECT_EQ(Sort("FWD\\*.FWD"), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"start A.FWD", "to disk"}));
  EXPECT_EQ(ReadFileBytes("fwd/A.FWD"), kSorted);
  EXPECT_EQ(ReadFileBytes("A.FWD"), kUnsorted);
  EXPECT_EQ(DirectoryNames("fwd"), std::vector<std::string>{"A.FWD"});
}

// A cut after any call of a sort or an add over two forward files leaves
// each as it was or rewritten, whole, and both rewritten on disk when the run
// is done.
TEST(ForwardFilesPowerCut, EachForwardFileIsOldOrNewAtEveryCut) {
  for (const Operation operation : {Operation::kSort, Operation::kAdd}) {
    SCOPED_TRACE(operation == Operation::kSort ? "sort" : "add");
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    const std::string old_a = kUnsorted;
    const std::string old_b = kSorted + kUnsorted;
    WriteFileBytes("sub/A.FWD", old_a);
    WriteFileBytes("sub/B.FWD", old_b);
    std::vector<std::string> reports;
    const auto state = std::make_unique<ForwardPassState>();
    const PowerCutRun run = RecordPowerCut(".", [&] {
      ForwardChange change;
      change.operation = operation;
      change.CallList = {"N0NEW"};
      change.BbsList = {"ALL"};
      RewriteForwardFiles(*state, change, "sub/*.FWD", Recorder{reports});
      return 0;
    });
    const std::string new_a = ReadFileBytes("sub/A.FWD");
    const std::string new_b = ReadFileBytes("sub/B.FWD");
    ASSERT_NE(new_a, old_a);
    ASSERT_NE(new_b, old_b);
    if (operation == Operation::kAdd) {
      ASSERT_NE(new_a.find("N0NEW"), std::string::npos);
    }
    EXPECT_EQ(
        FirstBrokenState(run,
                         [&](const FileImage& disk) {
                           const std::string wrong = OldOrNew(disk, "sub/A.FWD", old_a, new_a);
                           return wrong.empty() ? OldOrNew(disk, "sub/B.FWD", old_b, new_b) : wrong;
                         }),
        "");
    EXPECT_EQ(ChangesNotDurable(run), "");
  }
}

}  // namespace
}  // namespace sysopkit
