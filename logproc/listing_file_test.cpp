#include "logproc/listing_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/testing/fault_plan.h"
#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using Lines = std::vector<std::string>;

TEST(ListingFileTest, TheSecondParameterSendsTheListingToAFile) {
  struct Case {
    Lines params;
    bool stdout_is_terminal;
    bool to_file;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"bbs.log"}, false, false},
      {{"bbs.log", "list.txt"}, false, true},
      {{"bbs.log", "list.txt"}, true, true},
      // "" is the standard output: a file only when it is no terminal.
      {{"bbs.log", ""}, false, true},
      {{"bbs.log", ""}, true, false},
      {{"bbs.log", "list.txt", "more"}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingGoesToFile(c.params, c.stdout_is_terminal), c.to_file)
        << testing::PrintToString(c.params) << " terminal " << c.stdout_is_terminal;
  }
}

TEST(ListingFileTest, ALogThatCannotBeOpenedIsNoValidName) {
  ScopedTempDir dir;
  WriteFileBytes("bbs.log", "03/15-0930C1 KB0TFC traffic\r\n");
  ASSERT_EQ(mkdir("logs", 0755), 0);
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"bbs.log", true},      {"BBS.LOG", true}, {"", false},
      {"missing.log", false}, {"logs", false},   {"nowhere\\bbs.log", false},
  };
  for (const Case& c : cases) {
    TextFile log;
    EXPECT_EQ(OpenLogIfValid(c.name, log), c.valid) << c.name;
    if (c.valid) Close(log);
  }
}

// A log in its own directory, read into the table, and the listing's file
// in the current one.
struct ListingToFile : ::testing::Test {
  void MakeLog() {
    mkdir("logs", 0755);
    WriteFileBytes("logs/bbs.log", kLog);
    log = OpenForReading("logs/bbs.log");
    state = LogProcState{};
    ReadMessageTable(state, log);
    SortMessageTable(state.table);
    Lines listing;
    WriteTable(state.table, [&listing](std::string_view line) { listing.emplace_back(line); });
    kListing = Crlf(listing);
  }
  const std::string kLog = Crlf({"03/15-0930C1 KB0TFC traffic", "03/15-0934MKT 1231 x",
                                 "03/15-0935MKT 1230 z", "03/15-0936MKT 1231 y"});
  std::string kListing;
  TextFile log;
  LogProcState state;
};

TEST_F(ListingToFile, TheListingIsMadeOrReplacesTheFileWithWhatKilledRunsLeftRemoved) {
  ScopedTempDir dir;
  MakeLog();
  ASSERT_NE(kListing, "");
  WriteListingToFile("new.txt", log, state.table);
  EXPECT_EQ(ReadFileBytes("new.txt"), kListing);
  WriteFileBytes("old.txt", "an older listing\r\n", 0640);
  const std::string leftover = ".sysopkit-" + std::to_string(EndedProcessId()) + "-1.tmp";
  WriteFileBytes(leftover, "left by a killed run");
  WriteListingToFile("OLD.TXT", log, state.table);
  EXPECT_EQ(ReadFileBytes("old.txt"), kListing);
  EXPECT_EQ(ModeOf("old.txt"), 0640u);
  EXPECT_EQ(DirectoryNames(), (Lines{"logs", "new.txt", "old.txt"}));
}

// A cut after any call leaves the listing's file as it was or the whole new
// listing (nothing at all when there was none), and the listing that is
// written is on disk when the run is done.
TEST_F(ListingToFile, EveryPowerCutLeavesTheOldListingOrTheWholeNewOne) {
  for (const bool existed : {false, true}) {
    ScopedTempDir dir;
    MakeLog();
    const std::string old_bytes = "an older listing\r\n";
    if (existed) WriteFileBytes("list.txt", old_bytes);
    const PowerCutRun run = RecordPowerCut(".", [&] {
      WriteListingToFile("list.txt", log, state.table);
      return 0;
    });
    ASSERT_EQ(ReadFileBytes("list.txt"), kListing);
    EXPECT_EQ(FirstBrokenState(run,
                               [&](const FileImage& disk) {
                                 if (!existed && disk.count("list.txt") == 0) return std::string();
                                 return OldOrNew(disk, "list.txt", old_bytes, kListing);
                               }),
              "")
        << "existed " << existed;
    EXPECT_EQ(ChangesNotDurable(run), "") << "existed " << existed;
  }
}

// However it is named, the log is no output: refused with 5 before anything
// is made, the log as it was; a read-only file is refused the same way.
TEST_F(ListingToFile, TheLogItselfOrAReadOnlyFileIsRefusedBeforeAnythingIsMade) {
  ScopedTempDir dir;
  MakeLog();
  ASSERT_EQ(symlink("logs/bbs.log", "link.log"), 0);
  ASSERT_EQ(link("logs/bbs.log", "hard.log"), 0);
  WriteFileBytes("kept.txt", "kept\r\n", 0444);
  for (const char* name : {"logs\\bbs.log", "LOGS\\BBS.LOG", "link.log", "hard.log", "kept.txt"}) {
    EXPECT_EQ(DosCodeOf([&] { WriteListingToFile(name, log, state.table); }), 5) << name;
    EXPECT_EQ(ReadFileBytes("logs/bbs.log"), kLog) << name;
    EXPECT_EQ(DirectoryNames(), (Lines{"hard.log", "kept.txt", "link.log", "logs"})) << name;
    EXPECT_EQ(DirectoryNames("logs"), Lines{"bbs.log"}) << name;
  }
  EXPECT_EQ(ReadFileBytes("kept.txt"), "kept\r\n");
}

// Each call of writing the listing over an older one fails in turn: the
// file is the older listing or the whole new one, nothing else is left, and
// the failure is reported (a failed read of the directory only passes over
// the clearing of what killed runs left).
TEST_F(ListingToFile, EachFailedCallLeavesTheOldListingOrTheWholeNewOne) {
  const std::string kOld = "an older listing\r\n";
  const auto write = [&] { WriteListingToFile("list.txt", log, state.table); };
  FaultPlan clean;
  {
    ScopedTempDir dir;
    MakeLog();
    WriteFileBytes("list.txt", kOld);
    ASSERT_EQ(RunWithPlan(clean, write), 0);
    ASSERT_EQ(ReadFileBytes("list.txt"), kListing);
  }
  EXPECT_EQ(KindsNeverCalled(clean.trace, {"open", "write", "fsync", "fchmod", "rename", "close"}),
            Lines{});
  ForEachFault(clean.trace, [&](FaultPlan& plan) {
    MakeLog();
    WriteFileBytes("list.txt", kOld);
    const int code = RunWithPlan(plan, write);
    EXPECT_TRUE(plan.injected);
    if (plan.fail_kind == "opendir" || plan.fail_kind == "readdir") {
      EXPECT_GE(code, 0);
    } else {
      EXPECT_GT(code, 0) << "the failure was not reported";
    }
    EXPECT_EQ(DirectoryNames(), (Lines{"list.txt", "logs"}));
    const std::string now = ReadFileBytes("list.txt");
    EXPECT_TRUE(now == kOld || now == kListing) << now;
    EXPECT_TRUE(code != 0 || now == kListing);
    EXPECT_EQ(ReadFileBytes("logs/bbs.log"), kLog);
  });
}

}  // namespace
}  // namespace sysopkit
