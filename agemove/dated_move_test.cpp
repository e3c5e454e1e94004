#include "agemove/dated_move.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/signals/ctrl_break.h"
#include "common/testing/power_cut.h"
#include "common/testing/fault_plan.h"
#include "common/files/file_kind.h"
#include "common/replace/leftover_temps.h"
#include "common/replace/rewrite.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"
#include "common/files/whole_file.h"

namespace sysopkit {
namespace {

namespace fs = std::filesystem;

// Noon of a local date, as a time stamp.
time_t Noon(Date d) {
  // struct tm counts years from 1900 and months from 0, so 1990 3 15 is stored as 90, 2, 15.
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving time holds on that date. Zero
  // would claim standard time and move a summer noon by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Sets both the access and the change time, without opening the file, so it works on a FIFO too.
// AT_SYMLINK_NOFOLLOW dates a link itself; without it, dating in/LINK would change the date of the
// file it points to.
void SetDate(const std::string& path, Date d) {
  const timespec times[2] = {{Noon(d), 0}, {Noon(d), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Each test gets its own fixture and so its own temporary directory. The relative paths "in" and
// "out" are resolved inside it, which is why dir.path + "/in" and "in" name one directory.
struct AgemoveRun : testing::Test {
  ScopedTempDir dir;
  std::string out;
  std::string err;
  void SetUp() override {
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
  }
  void MakeFile(const std::string& path, std::string_view bytes, Date d, unsigned mode = 0644) {
    WriteFileBytes(path, bytes, mode);
    SetDate(path, d);
  }
  // Runs the pass; gives its exit code, or the DOS number of the error it
  // raised. Its lines land in out and err either way.
  int Run(std::vector<std::string> params, Date today) {
    Captured o, e;
    // Stays -1 if the pass neither returns nor raises DosError, a value no test expects.
    int code = -1;
    try {
      code = RunAgemove(params, today, o.file, e.file);
    } catch (const DosError& error) {
      code = error.code;
    }
    // Read after the catch, so that a test can also check the lines written before a failure.
    out = o.Text();
    err = e.Text();
    return code;
  }
};

// Each case puts one file on either side of the limit. For 15 March 1990 and a count of 1, today
// is 365 x 1990 + 105; 14 February gives 74 + 30 = 104, which is below 105 and moves, while 15
// February gives 105 and stays. The expected lines are in name order, and "+1" is echoed as "1"
// because the parsed number is printed, not the text.
TEST_F(AgemoveRun, MovesTheFilesOlderThanTheCountAndListsEveryOne) {
  struct File {
    const char* name;
    Date date;
    bool moved;
  };
  struct Case {
    const char* what;
    Date today;
    const char* months;
    std::vector<File> files;
    std::string lines;
  };
  const Case cases[] = {
      {"one month before 15 March 1990",
       {1990, 3, 15},
       "1",
       {{"A.MSG", {1990, 2, 14}, true}, {"B.MSG", {1990, 2, 15}, false}},
       "1\n"
       "in/A.MSG   1990 3 15      1990 2 14\n"
       "in/B.MSG   1990 3 15      1990 2 15\n"},
      {"one month before 10 January 1991",
       {1991, 1, 10},
       "+1",
       {{"DEC10", {1990, 12, 10}, true}, {"DEC15", {1990, 12, 15}, false}},
       "1\n"
       "in/DEC10   1991 1 10      1990 12 10\n"
       "in/DEC15   1991 1 10      1990 12 15\n"},
      {"a count of 0",
       {1990, 3, 15},
       "0",
       {{"today.txt", {1990, 3, 15}, false}, {"yesterday.txt", {1990, 3, 14}, true}},
       "0\n"
       "in/today.txt   1990 3 15      1990 3 15\n"
       "in/yesterday.txt   1990 3 15      1990 3 14\n"},
      {"the 31st against the 1st",
       {1990, 2, 1},
       "0",
       {{"JAN30", {1990, 1, 30}, true}, {"JAN31", {1990, 1, 31}, false}},
       "0\n"
       "in/JAN30   1990 2 1      1990 1 30\n"
       "in/JAN31   1990 2 1      1990 1 31\n"},
      {"a negative count",
       {1990, 3, 15},
       "-1",
       {{"APR14", {1990, 4, 14}, true}, {"APR15", {1990, 4, 15}, false}},
       "-1\n"
       "in/APR14   1990 3 15      1990 4 14\n"
       "in/APR15   1990 3 15      1990 4 15\n"},
  };
  for (const Case& c : cases) {
    // The case before has moved files and left a hidden file and a directory behind, so both
    // directories are built afresh.
    fs::remove_all("in");
    fs::remove_all("out");
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    for (const File& f : c.files)
      MakeFile(std::string("in/") + f.name, std::string("text of ") + f.name, f.date);
    // Neither a hidden file nor a directory is listed or moved, however old.
    MakeFile("in/.HIDDEN", "hidden", {1980, 1, 1});
    ASSERT_EQ(mkdir("in/SUB", 0755), 0);
    // Old enough for every count used here, so only its being a directory can keep it out of the
    // pass.
    SetDate("in/SUB", {1980, 1, 1});

    EXPECT_EQ(Run({"in", c.months, "out"}, c.today), 0) << c.what;
    EXPECT_EQ(out, c.lines) << c.what;
    EXPECT_EQ(err, "") << c.what;
    for (const File& f : c.files) {
      // Checks both ends: the file has its text where it belongs and is absent from the other
      // directory, so a copy that left its source behind would fail.
      const std::string there = std::string(f.moved ? "out/" : "in/") + f.name;
      EXPECT_EQ(ReadFileBytes(there), std::string("text of ") + f.name) << c.what << ": " << there;
      EXPECT_FALSE(FileExists(std::string(f.moved ? "in/" : "out/") + f.name))
          << c.what << ": " << f.name;
    }
    EXPECT_TRUE(FileExists("in/.HIDDEN")) << c.what;
    EXPECT_TRUE(FileExists("in/SUB")) << c.what;
  }
}

// "in" and "out" share a file system here, so the files go by a rename, and the change time and
// the permission bits must come through untouched.
TEST_F(AgemoveRun, AFileOfOneLineAndAnEmptyFileMoveAsTheyAre) {
  MakeFile("in/ONE.TXT", "the only line\r\n", {1990, 1, 2}, 0640);
  MakeFile("in/EMPTY.TXT", "", {1990, 1, 3}, 0600);
  EXPECT_EQ(Run({"in", "1", "out"}, {1990, 3, 15}), 0);
  EXPECT_EQ(DirectoryNames("in"), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes("out/ONE.TXT"), "the only line\r\n");
  EXPECT_TRUE(FileExists("out/EMPTY.TXT"));
  EXPECT_EQ(ReadFileBytes("out/EMPTY.TXT"), "");
  struct stat st {};
  ASSERT_EQ(stat("out/ONE.TXT", &st), 0);
  EXPECT_EQ(st.st_mtime, Noon({1990, 1, 2}));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A wrong number of parameters or a bad count still ends with code 0, so the lines and the
// untouched directories are what tell these runs apart. "$10000" is 65536, which would become a
// count of 0 if it were narrowed before the range check.
TEST_F(AgemoveRun, ParameterErrorsWriteTheirLinesAndMoveNothing) {
  const std::string kUsage =
      "Must include a DOS subdirectory for in and outfiles and\nnumber of months\n";
  struct Case {
    std::vector<std::string> params;
    std::string lines;
  };
  const Case cases[] = {
      {{}, kUsage},
      {{"in"}, kUsage},
      {{"in", "1"}, kUsage},
      {{"in", "1", "out", "more"}, kUsage},
      {{"in", "x", "out"}, "Invalid month\n"},
      {{"in", "", "out"}, "Invalid month\n"},
      {{"in", "1.5", "out"}, "Invalid month\n"},
      {{"in", "32768", "out"}, "Invalid month\n"},
      {{"in", "-32769", "out"}, "Invalid month\n"},
      {{"in", "$10000", "out"}, "Invalid month\n"},
  };
  // Old enough for a count of 1, so it would move if a refused run went on to the pass.
  MakeFile("in/OLD.MSG", "old", {1981, 1, 1});
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.params, {1990, 3, 15}), 0) << testing::PrintToString(c.params);
    EXPECT_EQ(out, c.lines) << testing::PrintToString(c.params);
    EXPECT_EQ(ReadFileBytes("in/OLD.MSG"), "old");
    EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
  }
}

// The prefix of a line is the parameter as typed plus a separator, even when it already ends in
// one, hence "sub/In//X.MSG". "SUB\IN" must still find sub/In, as names match without regard to
// case.
TEST_F(AgemoveRun, TheLineShowsTheInputDirectoryAsItIsWritten) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(mkdir("sub/In", 0755), 0);
  struct Case {
    std::string param;
    std::string line;
  };
  const Case cases[] = {
      {"sub/In", "sub/In/X.MSG   1990 5 17      1990 2 3\n"},
      {"sub\\In", "sub\\In\\X.MSG   1990 5 17      1990 2 3\n"},
      {"SUB\\IN", "SUB\\IN\\X.MSG   1990 5 17      1990 2 3\n"},
      {"./sub/in", "./sub/in/X.MSG   1990 5 17      1990 2 3\n"},
      {"sub/In/", "sub/In//X.MSG   1990 5 17      1990 2 3\n"},
      {dir.path + "/sub/In", dir.path + "/sub/In/X.MSG   1990 5 17      1990 2 3\n"},
  };
  for (const Case& c : cases) {
    // With a count of 5 the file stays: 3 February gives 63 + 150 = 213, which is not below the
    // 167 of 17 May. Every case therefore lists the same file.
    MakeFile("sub/In/X.MSG", "x", {1990, 2, 3});
    EXPECT_EQ(Run({c.param, "5", "out"}, {1990, 5, 17}), 0) << c.param;
    EXPECT_EQ(out, "5\n" + c.line) << c.param;
  }
}

// The name holds an escape and a bell byte, which a terminal could act on. Only the listed line is
// escaped; the file must arrive under its raw bytes.
TEST_F(AgemoveRun, TheUnprintableBytesOfANameAreShownEscaped) {
  MakeFile("in/\x1b]0;owned\x07", "x", {1990, 2, 3});
  EXPECT_EQ(Run({"in", "1", "out"}, {1990, 5, 17}), 0);
  EXPECT_EQ(out, "1\nin/\\x1b]0;owned\\x07   1990 5 17      1990 2 3\n");
  EXPECT_EQ(ReadFileBytes("out/\x1b]0;owned\x07"), "x");
}

// The names differ in spelling, case, separators and path, and one is a symbolic link, so
// comparing text would not find them equal. OLD.MSG is old enough to move, so it stays only
// because the directories are recognised as one; the listing is still written in full.
TEST_F(AgemoveRun, TheSameDirectoryNamedTwiceMovesNothing) {
  ASSERT_EQ(symlink("in", "alias"), 0);
  const std::string out_dirs[] = {
      "in",
      "./in",
      "IN",
      "in/",
      "in\\.",
      "../" + fs::path(dir.path).filename().string() + "/in",
      dir.path + "/in",
      "alias",
  };
  for (const std::string& out_dir : out_dirs) {
    MakeFile("in/OLD.MSG", "old message\r\n", {1989, 1, 1});
    MakeFile("in/NEW.MSG", "new message\r\n", {1990, 3, 1});
    EXPECT_EQ(Run({"in", "1", out_dir}, {1990, 3, 15}), 0) << out_dir;
    EXPECT_EQ(out,
              "1\n"
              "in/NEW.MSG   1990 3 15      1990 3 1\n"
              "in/OLD.MSG   1990 3 15      1989 1 1\n")
        << out_dir;
    EXPECT_NE(err.find("nothing is moved"), std::string::npos) << out_dir;
    EXPECT_EQ(ReadFileBytes("in/OLD.MSG"), "old message\r\n") << out_dir;
    EXPECT_EQ(ReadFileBytes("in/NEW.MSG"), "new message\r\n") << out_dir;
    EXPECT_EQ(DirectoryNames("in"), (std::vector<std::string>{"NEW.MSG", "OLD.MSG"})) << out_dir;
  }
}

// The second run reads an existing but empty directory and must give the same output: a missing
// input directory is no error, just a pass without files.
TEST_F(AgemoveRun, AMissingInputDirectoryListsNothing) {
  EXPECT_EQ(Run({"nowhere", "1", "out"}, {1990, 3, 15}), 0);
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(Run({"in", "1", "out"}, {1990, 3, 15}), 0);
  EXPECT_EQ(out, "1\n");
}

// The input directory's read fails with EIO part way, at the twentieth entry.
SysCalls InputReadFails() {
  SysCalls calls = HostSysCalls();
  calls.readdir = [](DIR* d) -> dirent* {
    // The count is static because the lambda captures nothing. It goes back to 0 at the failure,
    // so that a later directory read starts counting afresh.
    static int reads = 0;
    if (++reads == 20) {
      reads = 0;
      // A null result alone means the end of the directory; only errno tells a failed read from
      // that.
      errno = EIO;
      return nullptr;
    }
    return HostSysCalls().readdir(d);
  };
  return calls;
}
const SysCalls kInputReadFails = InputReadFails();

TEST_F(AgemoveRun, AnInputDirectoryThatCannotBeReadToItsEndIsRuntimeErrorAndNothingMoves) {
  // More than the 20 reads that succeed or fail before the error, so the failure falls in the
  // middle of the directory.
  constexpr int kFiles = 50;
  for (int i = 0; i < kFiles; ++i) MakeFile("in/F" + std::to_string(i), "old", {1989, 1, 1});
  int code = 0;
  {
    // Ends with this block, so that the checks below read the directories through the ordinary
    // calls.
    ScopedSysCalls calls(kInputReadFails);
    code = Run({"in", "1", "out"}, {1990, 3, 15});
  }
  // Not a pass over the files read before the failure, ending 0: no file
  // is listed or moved.
  EXPECT_EQ(code, kErrDeviceReadFault);
  // The count is echoed before the search starts, so its line is there even though no file was
  // listed.
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(DirectoryNames("in").size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
}

TEST_F(AgemoveRun, AFailedMoveEndsThePassWithTheFileInPlace) {
  struct Case {
    const char* what;
    const char* out_dir;
    unsigned mode;
    std::function<void()> make_there;  // what stands at out/A.MSG
    int code;
  };
  const Case cases[] = {
      {"a read-only file of the name in the output directory", "out", 0644,
       [] { WriteFileBytes("out/A.MSG", "already there", 0444); }, 5},
      {"a read-only file of the name in another case", "out", 0644,
       [] { WriteFileBytes("out/a.msg", "already there", 0444); }, 5},
      {"a directory of the name", "out", 0644, [] { ASSERT_EQ(mkdir("out/A.MSG", 0755), 0); }, 5},
      {"a FIFO of the name", "out", 0644, [] { ASSERT_EQ(mkfifo("out/A.MSG", 0644), 0); }, 5},
      {"a link of the name", "out", 0644, [] { ASSERT_EQ(symlink("../in/B.MSG", "out/A.MSG"), 0); },
       5},
      {"a missing output directory", "none", 0644, [] {}, 3},
      {"a read-only file", "out", 0444, [] {}, 5},
  };
  for (const Case& c : cases) {
    fs::remove_all("out");
    ASSERT_EQ(mkdir("out", 0755), 0);
    MakeFile("in/A.MSG", "first", {1989, 1, 1}, c.mode);
    MakeFile("in/B.MSG", "second", {1989, 1, 1});
    c.make_there();
    const std::vector<std::string> there = DirectoryNames("out");
    const std::optional<std::string> bytes_there =
        there.empty() ? std::nullopt : ReadWholeFileHost("out/" + there.front());
    EXPECT_EQ(Run({"in", "1", c.out_dir}, {1990, 3, 15}), c.code) << c.what;
    // The line of the file is complete before the move is tried; the pass
    // goes no further.
    EXPECT_EQ(out, "1\nin/A.MSG   1990 3 15      1989 1 1\n") << c.what;
    EXPECT_EQ(ReadFileBytes("in/A.MSG"), "first") << c.what;
    EXPECT_EQ(ReadFileBytes("in/B.MSG"), "second") << c.what;
    EXPECT_EQ(DirectoryNames("out"), there) << c.what;
    if (!there.empty()) {
      EXPECT_EQ(ReadWholeFileHost("out/" + there.front()), bytes_there) << c.what;
    }
    chmod("in/A.MSG", 0644);
  }
}

// A file of the name in the output directory, or of the name in another
// case, is replaced where it is, under the name it has there, within one
// file system and across two (the rename of one file meeting another).
TEST_F(AgemoveRun, AFileOfTheNameInTheOutputDirectoryIsReplacedAndThePassGoesOn) {
  for (const char* across : {"", "in/A.MSG", "in/B.MSG"}) {
    SCOPED_TRACE(std::string("across file systems: ") + across);
    fs::remove_all("in");
    fs::remove_all("out");
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    MakeFile("in/A.MSG", "new A\r\n", {1989, 1, 1}, 0640);
    MakeFile("in/B.MSG", "new B\r\n", {1989, 1, 2});
    MakeFile("in/C.MSG", "new C\r\n", {1989, 1, 3});
    MakeFile("in/D.MSG", "young D\r\n", {1990, 3, 1});
    WriteFileBytes("out/A.MSG", "old A\r\n");
    WriteFileBytes("out/b.msg", "old b\r\n");
    // Of two names that differ only in case, the exact one is replaced.
    MakeFile("in/e.msg", "new e\r\n", {1989, 1, 4});
    WriteFileBytes("out/E.MSG", "old E\r\n");
    WriteFileBytes("out/e.msg", "old e\r\n");
    FaultPlan plan;
    plan.cross_device_from = across;
    Captured o, e;
    EXPECT_EQ(RunWithPlan(plan,
                          [&] {
                            RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
                          }),
              0);
    EXPECT_EQ(o.Text(),
              "1\n"
              "in/A.MSG   1990 3 15      1989 1 1\n"
              "in/B.MSG   1990 3 15      1989 1 2\n"
              "in/C.MSG   1990 3 15      1989 1 3\n"
              "in/D.MSG   1990 3 15      1990 3 1\n"
              "in/e.msg   1990 3 15      1989 1 4\n");
    EXPECT_EQ(e.Text(), "");
    EXPECT_EQ(DirectoryNames("in"), std::vector<std::string>{"D.MSG"});
    EXPECT_EQ(DirectoryNames("out"),
              (std::vector<std::string>{"A.MSG", "C.MSG", "E.MSG", "b.msg", "e.msg"}));
    EXPECT_EQ(ReadFileBytes("out/E.MSG"), "old E\r\n");
    EXPECT_EQ(ReadFileBytes("out/e.msg"), "new e\r\n");
    EXPECT_EQ(ReadFileBytes("out/A.MSG"), "new A\r\n");
    EXPECT_EQ(ModeOf("out/A.MSG"), 0640u);
    EXPECT_EQ(ReadFileBytes("out/b.msg"), "new B\r\n");
    EXPECT_EQ(ReadFileBytes("out/C.MSG"), "new C\r\n");
  }
}

// The moves a pass reports are on disk when it ends: on one file system
// each move is a rename, and the input and the output directory are each
// synced once, after the last of them, not once a file.
TEST_F(AgemoveRun, ThePassSyncsEachDirectoryItChangedOnceBeforeItEnds) {
  for (int i = 0; i < 5; ++i) MakeFile("in/F" + std::to_string(i) + ".MSG", "x\r\n", {1989, 1, 1});
  MakeFile("in/YOUNG.MSG", "y\r\n", {1990, 3, 1});
  FaultPlan plan;
  Captured o, e;
  ASSERT_EQ(RunWithPlan(plan,
                        [&] {
                          RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
                        }),
            0);
  const auto last_rename = std::find(plan.trace.rbegin(), plan.trace.rend(), "rename");
  ASSERT_NE(last_rename, plan.trace.rend());
  EXPECT_EQ(std::count(plan.trace.rbegin(), last_rename, "fsync"), 2);
  EXPECT_EQ(std::count(plan.trace.begin(), plan.trace.end(), "fsync"), 2);
  EXPECT_EQ(DirectoryNames("in"), std::vector<std::string>{"YOUNG.MSG"});
  // A pass that moves nothing syncs nothing.
  FaultPlan none;
  ASSERT_EQ(RunWithPlan(none,
                        [&] {
                          RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
                        }),
            0);
  EXPECT_EQ(std::count(none.trace.begin(), none.trace.end(), "fsync"), 0);
}

// A move across file systems cut short after its copy took the name and
// before the original was erased (here the erase fails; a kill there leaves
// the same) leaves the file in both places; the next run ends the move.
TEST_F(AgemoveRun, AMoveCutShortBeforeTheEraseIsEndedByTheNextRun) {
  const std::string kOld = NumberedLines(3000, "old");
  for (const bool next_across : {true, false}) {
    SCOPED_TRACE(next_across ? "the next run across file systems" : "the next run within one");
    fs::remove_all("in");
    fs::remove_all("out");
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    MakeFile("in/A.MSG", kOld, {1989, 1, 1});
    MakeFile("in/B.MSG", "b\r\n", {1989, 1, 2});
    FaultPlan cut = Failing("unlink", 1, EIO);
    cut.cross_device_from = "in/A.MSG";
    {
      Captured o, e;
      EXPECT_GT(RunWithPlan(cut,
                            [&] {
                              RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
                            }),
                0);
    }
    ASSERT_TRUE(cut.injected);
    ASSERT_TRUE(ReadFileBytes("in/A.MSG") == kOld);
    ASSERT_TRUE(ReadFileBytes("out/A.MSG") == kOld);
    FaultPlan next;
    if (next_across) next.cross_device_from = "in/A.MSG";
    Captured o, e;
    EXPECT_EQ(RunWithPlan(next,
                          [&] {
                            RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
                          }),
              0);
    EXPECT_EQ(e.Text(), "");
    EXPECT_EQ(DirectoryNames("in"), std::vector<std::string>{});
    EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"A.MSG", "B.MSG"}));
    EXPECT_TRUE(ReadFileBytes("out/A.MSG") == kOld);
    EXPECT_EQ(ReadFileBytes("out/B.MSG"), "b\r\n");
  }
}

// The copy a run killed during a move across file systems left in the
// output directory is removed by the next run there; a live run's stays.
TEST_F(AgemoveRun, TheCopyOfAKilledRunIsRemovedByTheNextRun) {
  MakeFile("in/A.MSG", "a\r\n", {1989, 1, 1});
  const std::string ended = ".sysopkit-" + std::to_string(EndedProcessId()) + "-1.tmp";
  const std::string live = ".sysopkit-" + std::to_string(getpid()) + "-1.tmp";
  WriteFileBytes("out/" + ended, std::string(4096, 'x'), 0600);
  WriteFileBytes("out/" + live, "being written", 0600);
  Captured o, e;
  EXPECT_EQ(RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file), 0);
  EXPECT_EQ(e.Text(), "");
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{live, "A.MSG"}));
}

// A file is never replaced by itself: a hard link of it in the output
// directory, or a link that leads to the file of its name there, stays with
// a note, both names as they were, and the pass goes on.
TEST_F(AgemoveRun, AFileThatIsTheFileOfItsNameThereStaysWithANote) {
  MakeFile("in/A.MSG", "a\r\n", {1989, 1, 1});
  ASSERT_EQ(link("in/A.MSG", "out/A.MSG"), 0);
  MakeFile("out/L.MSG", "the only copy\r\n", {1989, 1, 1});
  ASSERT_EQ(symlink("../out/L.MSG", "in/L.MSG"), 0);
  SetDate("in/L.MSG", {1989, 1, 1});
  MakeFile("in/M.MSG", "m\r\n", {1989, 1, 2});
  EXPECT_EQ(Run({"in", "1", "out"}, {1990, 3, 15}), 0);
  EXPECT_EQ(err,
            "agemove: in/A.MSG is the file out/A.MSG already: left in place\n"
            "agemove: in/L.MSG is the file out/L.MSG already: left in place\n");
  EXPECT_EQ(DirectoryNames("in"), (std::vector<std::string>{"A.MSG", "L.MSG"}));
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"A.MSG", "L.MSG", "M.MSG"}));
  EXPECT_EQ(ReadFileBytes("out/A.MSG"), "a\r\n");
  EXPECT_EQ(FileKindHost("out/L.MSG", Links::kItself).kind, FileKind::kRegular);
  EXPECT_EQ(ReadFileBytes("out/L.MSG"), "the only copy\r\n");
  EXPECT_EQ(ReadFileBytes("out/M.MSG"), "m\r\n");
}

// Two files whose names differ only in case have one name in the output
// directory, as on a DOS disk: the second of the pass does not replace the
// first (whose original is erased already) and stays with a note.
TEST_F(AgemoveRun, TwoNamesThatDifferOnlyInCaseNeverReplaceOneAnother) {
  MakeFile("in/A.MSG", "upper\r\n", {1989, 1, 1});
  MakeFile("in/a.msg", "lower\r\n", {1989, 1, 1});
  MakeFile("in/B.MSG", "b\r\n", {1989, 1, 1});
  EXPECT_EQ(Run({"in", "1", "out"}, {1990, 3, 15}), 0);
  EXPECT_EQ(err,
            "agemove: in/a.msg would replace out/A.MSG, which this run moved there: left in "
            "place\n");
  EXPECT_EQ(DirectoryNames("in"), std::vector<std::string>{"a.msg"});
  EXPECT_EQ(ReadFileBytes("in/a.msg"), "lower\r\n");
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"A.MSG", "B.MSG"}));
  EXPECT_EQ(ReadFileBytes("out/A.MSG"), "upper\r\n");
}

// While another run (or a rewrite in place) holds the input or the output
// directory, a run is refused at its start, after the count of months, and
// moves nothing; a missing input directory is still no error.
TEST_F(AgemoveRun, ASecondRunIsRefusedAtItsStart) {
  MakeFile("in/OLD.MSG", "old\r\n", {1989, 1, 1});
  for (const char* held : {"in", "out"}) {
    SCOPED_TRACE(std::string("held: ") + held);
    Descriptor lock = LockDirectoryHost(held, held);
    ASSERT_GE(lock.fd, 0);
    EXPECT_EQ(Run({"in", "1", "out"}, {1990, 3, 15}), kErrAccessDenied);
    EXPECT_EQ(out, "1\n");
    EXPECT_EQ(DirectoryNames("in"), std::vector<std::string>{"OLD.MSG"});
    EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{});
    EXPECT_EQ(Run({"nowhere", "1", "out"}, {1990, 3, 15}), 0);
    EXPECT_EQ(out, "1\n");
  }
  try {
    Descriptor lock = LockDirectoryHost("out", "out");
    Captured o, e;
    RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
    ADD_FAILURE() << "not refused";
  } catch (const DosError& error) {
    EXPECT_EQ(error.operation, "move");
    EXPECT_EQ(error.reason, "another run is at work in this directory");
  }
  // The run that is not refused takes and gives back each lock.
  EXPECT_EQ(Run({"in", "1", "out"}, {1990, 3, 15}), 0);
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{"OLD.MSG"});
  EXPECT_GE(LockDirectoryHost("in", "in").fd, 0);
  EXPECT_GE(LockDirectoryHost("out", "out").fd, 0);
}

// Opening a FIFO for reading waits until a writer appears, so a pass that opened PIPE in the
// ordinary way would hang here. PIPE is old enough to move and gets a note; QUEUE, at 100 + 30
// against 105, is too recent and is only listed.
TEST_F(AgemoveRun, AFifoIsListedButNeverOpenedNorMoved) {
  ASSERT_EQ(mkfifo("in/PIPE", 0644), 0);
  SetDate("in/PIPE", {1989, 6, 1});
  ASSERT_EQ(mkfifo("in/QUEUE", 0644), 0);
  SetDate("in/QUEUE", {1990, 3, 10});
  EXPECT_EQ(Run({"in", "1", "out"}, {1990, 3, 15}), 0);
  EXPECT_EQ(out,
            "1\n"
            "in/PIPE   1990 3 15      1989 6 1\n"
            "in/QUEUE   1990 3 15      1990 3 10\n");
  EXPECT_EQ(DirectoryNames("in"), (std::vector<std::string>{"PIPE", "QUEUE"}));
  EXPECT_TRUE(DirectoryNames("out").empty());
  EXPECT_NE(err.find("in/PIPE is not a regular file: it is a FIFO: left in place"),
            std::string::npos)
      << err;
}

// Every write to /dev/full fails as on a full disk. The few short lines stay in the stream's
// buffer, so the failure shows when the pass flushes them. NEW.MSG is too recent to move, so the
// error can only come from the output.
TEST_F(AgemoveRun, AFullDiskUnderTheOutputIsRuntimeError101) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  MakeFile("in/NEW.MSG", "new", {1990, 3, 10});
  Captured e;
  const int code = DosCodeOf([&] { RunAgemove({"in", "1", "out"}, {1990, 3, 15}, full, e.file); });
  std::fclose(full);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(ReadFileBytes("in/NEW.MSG"), "new");
}

// count old files F000, F001... in "in".
void MakeManyOldFiles(int count) {
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "in/F%03d", i);
    WriteFileBytes(name, name);
    SetDate(name, {1989, 1, 1});
  }
}

// The lines of a pass that moved exactly the files now in "out".
std::string LinesOfMoved() {
  std::string lines = "1\n";
  for (const std::string& name : DirectoryNames("out"))
    lines += "in/" + name + "   1990 3 15      1989 1 1\n";
  return lines;
}

TEST_F(AgemoveRun, CtrlCEndsThePassAfterTheFileAtHandWithEveryLineWritten) {
  constexpr int kFiles = 10;
  MakeManyOldFiles(kFiles);
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  InstallBreakHandler();
  // Raised before the pass starts. The handler only takes note of it, and the pass looks for it
  // after a file is dealt with, so F000 still moves and F001 is not reached.
  raise(SIGINT);
  Captured o, e;
  bool broke = false;
  try {
    RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
  } catch (const CtrlBreak&) {
    broke = true;
  }
  // The noted Ctrl-C and the handler belong to the whole process, so both are undone before the
  // checks; otherwise a later test would meet them.
  ResetBreak();
  sigaction(SIGINT, &previous, nullptr);
  EXPECT_TRUE(broke);
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{"F000"});
  EXPECT_EQ(o.Text(), LinesOfMoved());
  EXPECT_EQ(DirectoryNames("in").size(), static_cast<std::size_t>(kFiles - 1));
}

// The pass looks for held signals before a file's line is written, and only after a move or at
// every 64th file. F000 is therefore listed and moved first, and the signal is met before F001 has
// a line. The checks ask only that some files moved and some did not.
TEST_F(AgemoveRun, SigtermWaitsForAFilesEndAndEveryLineWritten) {
  constexpr int kFiles = 200;
  MakeManyOldFiles(kFiles);
  // The SIGTERM is pending from the start; the pass meets it at a file's end.
  sigset_t sigterm, previous;
  sigemptyset(&sigterm);
  sigaddset(&sigterm, SIGTERM);
  // Blocked first, so that raise leaves the signal pending; with its default action it would end
  // the test program.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sigterm, &previous), 0);
  raise(SIGTERM);
  Captured o, e;
  bool broke = false;
  try {
    RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
  } catch (const CtrlBreak&) {
    broke = true;
  }
  const timespec no_wait{0, 0};
  // Takes the pending SIGTERM away before the old mask returns, as unblocking it would end the
  // test program. It also shows that the pass left the signal pending.
  EXPECT_EQ(sigtimedwait(&sigterm, nullptr, &no_wait), SIGTERM);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_TRUE(broke);
  // Every file dealt with has its whole line, and no other file was touched.
  const std::size_t moved = DirectoryNames("out").size();
  EXPECT_EQ(o.Text(), LinesOfMoved());
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, static_cast<std::size_t>(kFiles));
  EXPECT_EQ(DirectoryNames("in").size() + moved, static_cast<std::size_t>(kFiles));
}

// A directory on another file system than the test's own, or "".
std::string OtherFileSystemDir() {
  char tmpl[] = "/dev/shm/sysopkit-agemove-XXXXXX";
  struct stat here {
  }, there{};
  if (stat(".", &here) != 0 || mkdtemp(tmpl) == nullptr) return "";
  if (stat(tmpl, &there) != 0 || there.st_dev == here.st_dev) {
    rmdir(tmpl);
    return "";
  }
  return tmpl;
}

// Ctrl-C pressed while the first block of a copy is written.
SysCalls CtrlCDuringCopy() {
  SysCalls calls = HostSysCalls();
  calls.write = [](int fd, const void* d, size_t n) -> ssize_t {
    raise(SIGINT);
    return HostSysCalls().write(fd, d, n);
  };
  return calls;
}
const SysCalls kCtrlCDuringCopy = CtrlCDuringCopy();

// Each call of a pass that moves one old file by a rename and one by a copy
// (its rename meeting another file system) fails in turn: the run ends with
// the run-time error, and every old file is whole in one place at least,
// nothing else in the output directory.
TEST_F(AgemoveRun, EachFailedCallOfAMoveLeavesEveryFileWholeInOnePlace) {
  const std::string kOld = std::string(100000, 'o') + "\r\n";
  auto setup = [&] {
    fs::remove_all("in");
    fs::remove_all("out");
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    MakeFile("in/A.MSG", kOld, {1989, 1, 1});
    MakeFile("in/B.MSG", kOld, {1989, 1, 2});
    MakeFile("in/NEW.MSG", "new\r\n", {1990, 3, 1});
  };
  const std::vector<std::string> params = {"in", "1", "out"};
  setup();
  FaultPlan clean;
  clean.cross_device_from = "in/B.MSG";
  {
    Captured o, e;
    ASSERT_EQ(RunWithPlan(clean, [&] { RunAgemove(params, {1990, 3, 15}, o.file, e.file); }), 0);
  }
  ASSERT_EQ(DirectoryNames("out"), (std::vector<std::string>{"A.MSG", "B.MSG"}));
  EXPECT_EQ(
      KindsNeverCalled(clean.trace, {"opendir", "readdir", "open", "read", "write", "fsync",
                                     "fchmod", "fchown", "futimens", "rename", "close", "unlink"}),
      std::vector<std::string>{});
  // The clearing of ended runs' copies reads the output directory first of
  // all directory reads; a failure there is housekeeping, passed over.
  setup();
  FaultPlan clearing;
  ASSERT_EQ(RunWithPlan(clearing, [] { RemoveEndedTemporaries("out"); }), 0);
  std::vector<std::pair<std::string, int>> clearing_calls;
  for (const auto& call : CallsOf(clearing.trace)) {
    if (call.first.rfind("opendir", 0) == 0 || call.first.rfind("readdir", 0) == 0 ||
        call.first.rfind("closedir", 0) == 0) {
      clearing_calls.push_back(call);
    } else {
      ADD_FAILURE() << call.first << " in the clearing of an empty directory";
    }
  }
  ASSERT_FALSE(clearing_calls.empty());
  ForEachFault(clean.trace, [&](FaultPlan& plan) {
    setup();
    plan.cross_device_from = "in/B.MSG";
    Captured o, e;
    const int code = RunWithPlan(plan, [&] { RunAgemove(params, {1990, 3, 15}, o.file, e.file); });
    ASSERT_TRUE(plan.injected);
    const bool in_clearing = std::find(clearing_calls.begin(), clearing_calls.end(),
                                       std::pair<std::string, int>{
                                           plan.fail_kind, plan.fail_nth}) != clearing_calls.end();
    if (in_clearing) {
      EXPECT_EQ(code, 0) << "the clearing of ended runs' copies stopped the run";
      EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"A.MSG", "B.MSG"}));
    } else {
      EXPECT_GT(code, 0) << "the failure was not reported";
    }
    for (const char* name : {"A.MSG", "B.MSG"}) {
      const std::string from = std::string("in/") + name;
      const std::string to = std::string("out/") + name;
      EXPECT_TRUE(FileExists(from) || FileExists(to)) << name << " is gone";
      EXPECT_TRUE(!FileExists(from) || ReadFileBytes(from) == kOld) << name;
      EXPECT_TRUE(!FileExists(to) || ReadFileBytes(to) == kOld) << name;
    }
    for (const std::string& name : DirectoryNames("out")) {
      EXPECT_TRUE(name == "A.MSG" || name == "B.MSG") << name << " is left in out";
    }
    EXPECT_EQ(ReadFileBytes("in/NEW.MSG"), "new\r\n");
  });
}

TEST_F(AgemoveRun, CtrlCDuringACopyAcrossFileSystemsEndsItAndLeavesTheFile) {
  const std::string other = OtherFileSystemDir();
  if (other.empty()) GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) to move across";
  // The one old file is the last of the pass: nothing after it could meet
  // the Ctrl-C instead.
  const std::string bytes(std::size_t{4} << 20, 'B');
  MakeFile("in/BIG", bytes, {1989, 1, 2});
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  InstallBreakHandler();
  Captured o, e;
  bool broke = false;
  try {
    // Declared inside the try, so that the ordinary calls are back before the handler runs and the
    // directories are read.
    ScopedSysCalls calls(kCtrlCDuringCopy);
    RunAgemove({"in", "1", other}, {1990, 3, 15}, o.file, e.file);
  } catch (const CtrlBreak&) {
    broke = true;
  }
  ResetBreak();
  sigaction(SIGINT, &previous, nullptr);
  const std::vector<std::string> there = DirectoryNames(other);
  fs::remove_all(other);
  EXPECT_TRUE(broke);
  EXPECT_TRUE(there.empty());
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 4 MiB of text.
  EXPECT_TRUE(ReadFileBytes("in/BIG") == bytes);
  EXPECT_EQ(o.Text(), "1\nin/BIG   1990 3 15      1989 1 2\n");
}

TEST_F(AgemoveRun, AcrossFileSystemsAFileIsCopiedWholeAndAFifoOrLinkStays) {
  const std::string other = OtherFileSystemDir();
  if (other.empty()) GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) to move across";
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  struct Content {
    const char* name;
    std::string bytes;
    unsigned mode;
  };
  // Contents that a copy could damage: nothing at all, a long line, the 0x1A byte that DOS text
  // files use as an end mark, every byte value twice, and 3 bytes more than 1 MiB, so that the
  // last block is a short one. The CTRLZ text is split because the "a" of "after" would otherwise
  // be read as part of the hexadecimal escape.
  const Content contents[] = {
      {"EMPTY", "", 0600},
      {"ONE", "the only line\r\n", 0644},
      {"LONG", std::string(2000, 'x') + "\r\nshort\r\n", 0640},
      {"CTRLZ",
       "text\r\n\x1a"
       "after the end\r\n",
       0604},
      {"BINARY", binary + binary, 0755},
      {"LARGE", std::string((1u << 20) + 3, 'L'), 0644},
  };
  for (const Content& c : contents)
    MakeFile(std::string("in/") + c.name, c.bytes, {1989, 1, 2}, c.mode);
  ASSERT_EQ(mkfifo("in/PIPE", 0644), 0);
  SetDate("in/PIPE", {1989, 6, 1});
  // The target is relative to "in", so the link points to in/ONE.
  ASSERT_EQ(symlink("ONE", "in/LINK"), 0);
  SetDate("in/LINK", {1989, 6, 1});
  const int code = Run({"in", "1", other}, {1990, 3, 15});
  struct Arrived {
    std::string bytes;
    struct stat st;
    int stat_rc;
  };
  std::vector<Arrived> arrived;
  for (const Content& c : contents) {
    // Text and status are gathered before the other directory is removed. The ASSERT further down
    // can leave the test early, and by then nothing remains to clean up.
    Arrived a{ReadFileBytes(other + "/" + c.name), {}, 0};
    a.stat_rc = stat((other + "/" + c.name).c_str(), &a.st);
    arrived.push_back(a);
  }
  const std::vector<std::string> there = DirectoryNames(other);
  fs::remove_all(other);
  EXPECT_EQ(code, 0) << out << err;
  EXPECT_EQ(there, (std::vector<std::string>{"BINARY", "CTRLZ", "EMPTY", "LARGE", "LONG", "ONE"}));
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    const Content& c = contents[i];
    EXPECT_TRUE(arrived[i].bytes == c.bytes) << c.name;
    ASSERT_EQ(arrived[i].stat_rc, 0) << c.name;
    // A copy is a new file, so its change time and permission bits match only if the move carries
    // them over.
    EXPECT_EQ(arrived[i].st.st_mtime, Noon({1989, 1, 2})) << c.name;
    EXPECT_EQ(arrived[i].st.st_mode & 07777, c.mode) << c.name;
  }
  // The notes follow name order, LINK before PIPE, and the pass goes on after each of them.
  EXPECT_EQ(
      err,
      "agemove: in/LINK is a link and the output directory is on another file system: left in "
      "place\n"
      "agemove: in/PIPE is not a regular file: it is a FIFO: left in place\n");
  EXPECT_EQ(DirectoryNames("in"), (std::vector<std::string>{"LINK", "PIPE"}));
}

// A cut after any call of a run leaves every old file whole in the input
// or the output directory, on one file system and across two; and the run
// syncs the directories it changed, so a cut after it undoes none of its
// moves.
TEST_F(AgemoveRun, EveryPowerCutLeavesEachOldFileInOneOfTheDirectories) {
  for (const char* across : {"", "in/A.MSG"}) {
    SCOPED_TRACE(std::string("across file systems: ") + across);
    fs::remove_all("in");
    fs::remove_all("out");
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    MakeFile("in/A.MSG", "old A\r\n", {1989, 1, 1});
    MakeFile("in/B.MSG", "old B\r\n", {1989, 1, 2});
    MakeFile("in/D.MSG", "young D\r\n", {1990, 3, 1});
    WriteFileBytes("out/B.MSG", "older B\r\n");
    const PowerCutRun run =
        RecordPowerCut(".",
                       [] {
                         Captured o, e;
                         return RunAgemove({"in", "1", "out"}, {1990, 3, 15}, o.file, e.file);
                       },
                       {.cross_device_from = across});
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(DirectoryNames("in"), std::vector<std::string>{"D.MSG"});
    EXPECT_EQ(FirstBrokenState(run,
                               [](const FileImage& disk) {
                                 std::string wrong =
                                     InOneOf(disk, "A.MSG", "old A\r\n", "in", "out");
                                 if (wrong.empty())
                                   wrong = InOneOf(disk, "B.MSG", "old B\r\n", "in", "out");
                                 if (wrong.empty())
                                   wrong = InOneOf(disk, "D.MSG", "young D\r\n", "in", "out");
                                 return wrong;
                               }),
              "");
    EXPECT_EQ(ChangesNotDurable(run), "");
  }
}

}  // namespace
}  // namespace sysopkit
