#include "oldmail/mail_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <string>
#include <string_view>
#include <vector>

#include "common/files/dir_search.h"
#include "common/testing/fault_plan.h"
#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"
#include "oldmail/mail_actions.h"

namespace sysopkit {
namespace {

using Names = std::vector<std::string>;

// An old-mail directory with two mail files and another directory beside it.
struct MailFiles : ::testing::Test {
  MailFiles() {
    mkdir("oldmail", 0755);
    mkdir("other", 0755);
    WriteFileBytes("oldmail/A.MAI", "first\r\nsecond\r\n");
    WriteFileBytes("oldmail/B.MAI", "taken\r\n");
  }
  // The match of name that the search finds.
  DirEntry Match(const std::string& name) const {
    const DirSearch search = FindFiles("oldmail\\" + name, kAttrAny);
    if (search.entries.size() != 1) throw std::runtime_error("no single match of " + name);
    return search.entries[0];
  }
  ScopedTempDir dir;
};

TEST_F(MailFiles, APagesLinesAreReadToTheirRows) {
  std::vector<std::string> placed;
  int pauses = 0;
  ReadMailPages(Match("A.MAI"), {[&](int row, std::string_view line) {
                                   placed.push_back(std::to_string(row) + " " + std::string(line));
                                 },
                                 [&] { ++pauses; }});
  EXPECT_EQ(placed, (Names{"2 first", "4 second"}));
  EXPECT_EQ(pauses, 0);
}

// A match that is no regular file is refused with 5 before anything is
// read, so that a FIFO never holds the display; a missing one is 2.
TEST_F(MailFiles, AMatchThatIsNoRegularFileIsRefusedBeforeItIsRead) {
  for (const char* kind : kSpecialNodeKinds) {
    SCOPED_TRACE(kind);
    if (!MakeSpecialNode(kind, "oldmail/NODE.MAI")) continue;
    const DirEntry node = Match("NODE.MAI");
    bool placed = false;
    EXPECT_EQ(DosCodeOf([&] {
                ReadMailPages(node, {[&](int, std::string_view) { placed = true; }, [] {}});
              }),
              5);
    EXPECT_FALSE(placed);
    DirtyDirectories changed;
    EXPECT_EQ(RenameMailFile(node, "NEW.MAI", changed), Renamed::kCantFind);
    EXPECT_TRUE(changed.dirs.empty());
    EXPECT_TRUE(FileExists("oldmail/NODE.MAI"));
    std::filesystem::remove("oldmail/NODE.MAI");
  }
  const DirEntry gone = Match("A.MAI");
  std::filesystem::remove("oldmail/A.MAI");
  EXPECT_EQ(DosCodeOf([&] { ReadMailPages(gone, {[](int, std::string_view) {}, [] {}}); }), 2);
}

// The erase is on disk once the run syncs what it changed.
TEST_F(MailFiles, DeleteErasesTheMatchAndRefusesAReadOnlyOne) {
  DirtyDirectories changed;
  DeleteMailFile(Match("A.MAI"), changed);
  EXPECT_EQ(DirectoryNames("oldmail"), Names{"B.MAI"});
  FaultPlan plan;
  EXPECT_EQ(RunWithPlan(plan, [&] { SyncDirectories(changed); }), 0);
  EXPECT_EQ(plan.trace, (Names{"open", "fsync", "close"}));
  chmod("oldmail/B.MAI", 0444);
  EXPECT_EQ(DosCodeOf([&] { DeleteMailFile(Match("B.MAI"), changed); }), 5);
  EXPECT_TRUE(changed.dirs.empty());
  EXPECT_EQ(ReadFileBytes("oldmail/B.MAI"), "taken\r\n");
}

TEST_F(MailFiles, RenameTakesTheTypedName) {
  struct Case {
    std::string typed;
    int code;  // of the DosError raised, or 0
    Renamed renamed;
    Names in_oldmail;
    Names in_other;
    long synced;  // directories synced once the run syncs what it changed
  };
  const Case cases[] = {
      {"", 0, Renamed::kNoName, {"A.MAI", "B.MAI"}, {}, 0},
      {"C.MAI", 0, Renamed::kRenamed, {"B.MAI", "C.MAI"}, {}, 1},
      // A typed name is cut to its room.
      {std::string(300, 'N'),
       0,
       Renamed::kRenamed,
       {"B.MAI", std::string(kMaxNewName, 'N')},
       {},
       1},
      // A directory part is the current directory's, as every DOS name's.
      {"other\\C.MAI", 0, Renamed::kRenamed, {"B.MAI"}, {"C.MAI"}, 2},
      // A rename never replaces: a taken name is refused, both files as they were.
      {"b.mai", 5, Renamed::kNoName, {"A.MAI", "B.MAI"}, {}, 0},
      {"OTHER\\", 5, Renamed::kNoName, {"A.MAI", "B.MAI"}, {}, 0},
      {"nowhere\\C.MAI", 3, Renamed::kNoName, {"A.MAI", "B.MAI"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScopedTempDir case_dir;
    mkdir("oldmail", 0755);
    mkdir("other", 0755);
    WriteFileBytes("oldmail/A.MAI", "first\r\nsecond\r\n");
    WriteFileBytes("oldmail/B.MAI", "taken\r\n");
    int code = 0;
    Renamed renamed = Renamed::kNoName;
    DirtyDirectories changed;
    try {
      renamed = RenameMailFile(Match("A.MAI"), c.typed, changed);
    } catch (const DosError& error) {
      code = error.code;
    }
    FaultPlan plan;
    EXPECT_EQ(RunWithPlan(plan, [&] { SyncDirectories(changed); }), 0);
    EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "fsync"), c.synced);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(renamed, c.renamed);
    EXPECT_EQ(DirectoryNames("oldmail"), c.in_oldmail);
    EXPECT_EQ(DirectoryNames("other"), c.in_other);
    if (code != 0) {
      EXPECT_EQ(ReadFileBytes("oldmail/A.MAI"), "first\r\nsecond\r\n");
      EXPECT_EQ(ReadFileBytes("oldmail/B.MAI"), "taken\r\n");
    }
  }
}

// A match gone since the search cannot be found, and nothing is renamed.
TEST_F(MailFiles, AMatchGoneSinceTheSearchIsNotFound) {
  const DirEntry gone = Match("A.MAI");
  std::filesystem::rename("oldmail/A.MAI", "other/A.MAI");
  DirtyDirectories changed;
  EXPECT_EQ(RenameMailFile(gone, "C.MAI", changed), Renamed::kCantFind);
  EXPECT_TRUE(changed.dirs.empty());
  EXPECT_EQ(DirectoryNames("oldmail"), Names{"B.MAI"});
  EXPECT_EQ(DirectoryNames("other"), Names{"A.MAI"});
}

// A cut after any call of a rename or a move leaves the mail file whole
// under its old name or its new one; with the directories it changed synced,
// as the run does before it goes on, a cut after it undoes nothing.
TEST_F(MailFiles, EveryPowerCutLeavesTheMailFileUnderOneOfItsNames) {
  struct Case {
    std::string typed;
    std::string new_path;
  };
  const Case cases[] = {{"C.MAI", "oldmail/C.MAI"}, {"other\\C.MAI", "other/C.MAI"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScopedTempDir case_dir;
    mkdir("oldmail", 0755);
    mkdir("other", 0755);
    WriteFileBytes("oldmail/A.MAI", "first\r\nsecond\r\n");
    const PowerCutRun run = RecordPowerCut(".", [&] {
      DirtyDirectories changed;
      EXPECT_EQ(RenameMailFile(Match("A.MAI"), c.typed, changed), Renamed::kRenamed);
      SyncDirectories(changed);
      return 0;
    });
    ASSERT_EQ(ReadFileBytes(c.new_path), "first\r\nsecond\r\n");
    ASSERT_GE(run.steps.size(), 2u);
    EXPECT_EQ(FirstBrokenState(run,
                               [&](const FileImage& disk) {
                                 const auto at = [&](const std::string& path) {
                                   const auto it = disk.find(path);
                                   return it != disk.end() && it->second == "first\r\nsecond\r\n";
                                 };
                                 return at("oldmail/A.MAI") || at(c.new_path)
                                            ? ""
                                            : "the mail file is lost";
                               }),
              "");
    EXPECT_EQ(ChangesNotDurable(run), "");
  }
}

}  // namespace
}  // namespace sysopkit
