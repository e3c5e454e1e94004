#include "msgtools/output_dir.h"

#include <dirent.h>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/dos_error.h"
#include "common/host/sys_calls.h"
#include "common/testing/fault_plan.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// Writes one output file of the given lines.
void WriteOutput(OutputDir& dir, const std::string& file, const std::vector<std::string>& lines) {
  // The first name is the one looked for in the directory; the longer one is the name an error
  // reports. The "out/" is fixed here, so the helper suits just an OutputDir set to "out".
  BeginMessageOutput(dir, file, "out/" + file);
  for (const std::string& line : lines) WriteMessageLine(dir, line);
  CommitMessageOutput(dir);
}

struct OutputDirTest : testing::Test {
  // Members are destroyed in reverse order, so dir is gone, with any file it still holds open,
  // before temp is.
  ScopedTempDir temp;
  OutputDir dir;
  void SetUp() override {
    ASSERT_EQ(mkdir("out", 0755), 0);
    Set(dir, "out");
  }
  void Set(OutputDir& d, const char* name) { SetOutputDir(d, name); }
};

TEST_F(OutputDirTest, WritesEachFileWithCrLfAndLeavesNothingElse) {
  const std::string long_line(200000, 'x');
  WriteOutput(dir, "TA1", {"[A1]", "body"});
  // No lines at all give a file of no bytes, while an empty line gives a bare CR LF; that is why
  // TC3 ends in two of them.
  WriteOutput(dir, "TB2", {});
  WriteOutput(dir, "TC3", {long_line, ""});
  EXPECT_EQ(ReadFileBytes("out/TA1"), "[A1]\r\nbody\r\n");
  EXPECT_EQ(ReadFileBytes("out/TB2"), "");
  EXPECT_EQ(ReadFileBytes("out/TC3"), long_line + "\r\n\r\n");
  // The whole listing is compared, so a temporary file left behind would fail the test too.
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TA1", "TB2", "TC3"}));
  SyncOutputDir(dir);
}

TEST_F(OutputDirTest, ReplacesAFileOfTheSameNameInAnyCase) {
  struct {
    std::vector<std::string> before;
    std::string file;
    std::vector<std::string> after;
    std::string replaced;
  } const cases[] = {
      {{"TA1"}, "TA1", {"TA1"}, "TA1"},
      {{"ta1"}, "TA1", {"ta1"}, "ta1"},
      {{"tA1", "ta1"}, "TA1", {"tA1", "ta1"}, "tA1"},  // the first in byte order
      {{"ta1", "TA1"}, "TA1", {"TA1", "ta1"}, "TA1"},  // the exact name first
      {{"TA2"}, "TA1", {"TA1", "TA2"}, "TA1"},
  };
  for (const auto& c : cases) {
    ScopedTempDir fresh;
    ASSERT_EQ(mkdir("out", 0755), 0);
    for (const std::string& name : c.before) WriteFileBytes("out/" + name, "old\r\n", 0640);
    OutputDir d;
    Set(d, "out");
    WriteOutput(d, c.file, {"new"});
    SyncOutputDir(d);
    EXPECT_EQ(DirectoryNames("out"), c.after) << c.file;
    EXPECT_EQ(ReadFileBytes("out/" + c.replaced), "new\r\n") << c.file;
  }
}

TEST_F(OutputDirTest, RefusesToReplaceWhatIsNoWritableFile) {
  ASSERT_EQ(mkdir("out/TDIR", 0755), 0);
  ASSERT_EQ(mkfifo("out/TFIFO", 0644), 0);
  WriteFileBytes("out/TRO", "old\r\n", 0444);
  WriteFileBytes("out/TMSG", "[A1]\r\n/EX\r\n");
  // Nothing but this call protects TMSG. It must hold as well for the name in another case,
  // "tmsg", and for the link TTOMSG that leads to the same file.
  KeepFile(dir, "out/TMSG");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = temp.path + "/out/TSOCK";
  // The size must be strictly less: copy() adds no NUL, so the end of the path is the zero byte
  // left from addr{}.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  WriteFileBytes("outside", "keep\r\n");
  ASSERT_EQ(symlink("../outside", "out/TLINK"), 0);
  ASSERT_EQ(symlink("TMSG", "out/TTOMSG"), 0);
  // Compared after each refusal, which may neither remove the entry in the way nor leave a new one
  // beside it.
  const std::vector<std::string> before = DirectoryNames("out");
  for (const char* name : {"TDIR", "TFIFO", "TRO", "TMSG", "TSOCK", "tmsg", "TLINK", "TTOMSG"}) {
    EXPECT_EQ(DosCodeOf([&] { BeginMessageOutput(dir, name, std::string("out/") + name); }),
              kErrAccessDenied)
        << name;
    EXPECT_EQ(DirectoryNames("out"), before) << name;
  }
  close(sock);
  EXPECT_EQ(ReadFileBytes("out/TRO"), "old\r\n");
  EXPECT_EQ(ReadFileBytes("out/TMSG"), "[A1]\r\n/EX\r\n");
  // TLINK points at this file, so its old bytes show that nothing was written through the link.
  EXPECT_EQ(ReadFileBytes("outside"), "keep\r\n");
}

TEST_F(OutputDirTest, AMissingDirectoryIsPathNotFoundAtTheFirstFile) {
  WriteFileBytes("plain", "x");
  for (const char* name : {"missing", "plain", "missing/deeper"}) {
    OutputDir d;
    // This stands outside the try: setting a directory that cannot be used must not raise
    // anything, and the error comes with the first file begun.
    Set(d, name);
    try {
      BeginMessageOutput(d, "TA1", std::string(name) + "/TA1");
      ADD_FAILURE() << name << " raised nothing";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrPathNotFound) << name;
      EXPECT_EQ(error.file, std::string(name) + "/TA1");
    }
  }
  EXPECT_FALSE(FileExists("missing"));
}

TEST_F(OutputDirTest, AFileNotCommittedLeavesNoTrace) {
  WriteFileBytes("out/TA1", "old\r\n");
  {
    // The inner block ends with TB2 still open, so destroying d has to drop an unfinished file
    // just as beginning another one does.
    OutputDir d;
    Set(d, "out");
    BeginMessageOutput(d, "TA1", "out/TA1");
    WriteMessageLine(d, std::string(100000, 'x'));  // partly written already
    BeginMessageOutput(d, "TB2", "out/TB2");        // the one before is dropped
    WriteMessageLine(d, std::string(100000, 'y'));
  }
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TA1"}));
  EXPECT_EQ(ReadFileBytes("out/TA1"), "old\r\n");
  BeginMessageOutput(dir, "TB2", "out/TB2");
  WriteMessageLine(dir, "x");
  AbandonMessageOutput(dir);
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TA1"}));
}

// A file of the name made by someone else after the directory was read is
// replaced whole, as one found there would be.
TEST_F(OutputDirTest, AFileOfTheNameThatComesMeanwhileIsReplaced) {
  WriteOutput(dir, "TA1", {"a"});
  WriteFileBytes("out/TB2", "theirs\r\n", 0640);
  WriteOutput(dir, "TB2", {"ours"});
  SyncOutputDir(dir);
  EXPECT_EQ(ReadFileBytes("out/TB2"), "ours\r\n");
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TA1", "TB2"}));
  struct stat st {};
  ASSERT_EQ(stat("out/TB2", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A write that fails (a full disk) is error 101 and leaves no file.
TEST_F(OutputDirTest, AFailedWriteIsError101AndLeavesNoFile) {
  // Starts from the host's own calls and changes write alone, so opening, renaming and removing
  // still work while the disk seems full.
  SysCalls calls = HostSysCalls();
  calls.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  // TA1 is a new name and TOLD replaces a file; in both cases TOLD must keep its old bytes and
  // stay alone.
  for (const char* name : {"TA1", "TOLD"}) {
    WriteFileBytes("out/TOLD", "old\r\n");
    OutputDir d;
    Set(d, "out");
    {
      // Covers all three steps, since buffered bytes may reach write as late as the commit. The
      // real calls are back before the directory is checked.
      ScopedSysCalls failing(calls);
      EXPECT_EQ(DosCodeOf([&] {
                  BeginMessageOutput(d, name, std::string("out/") + name);
                  WriteMessageLine(d, "line");
                  CommitMessageOutput(d);
                }),
                kErrDiskWrite)
          << name;
    }
    EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TOLD"})) << name;
    EXPECT_EQ(ReadFileBytes("out/TOLD"), "old\r\n");
  }
}

// A file the run wrote that a later message's file replaces, with other
// bytes, is told to the caller by the message file that wrote it; a file
// that was there before the run, or that held the same bytes, is not.
TEST_F(OutputDirTest, TellsWhichMessageFilesEarlierFileWasReplaced) {
  struct Write {
    std::string file;
    std::string line;
    unsigned source;
    std::string lands_on;  // the name on disk
    unsigned replaced;     // what the commit gives
  };
  struct {
    const char* what;
    std::vector<std::string> before;
    std::vector<Write> writes;
  } const cases[] = {
      {"the same bytes from both files, then other bytes",
       {},
       {{"TA1", "a", 1, "TA1", 0}, {"TA1", "a", 2, "TA1", 0}, {"TA1", "b", 2, "TA1", 3}}},
      {"names of one hash",
       {"TOLD"},
       {{"TA1", "a", 1, "TA1", 0},
        {"TB2", "b", 2, "TB2", 0},
        {"TA1", "c", 2, "TA1", 1},
        {"TOLD", "d", 1, "TOLD", 0},
        {"TB2", "e", 1, "TB2", 2}}},
      {"one name twice", {}, {{"TA1", "a", 1, "TA1", 0}, {"TA1", "b", 1, "TA1", 1}}},
      {"the same bytes twice", {}, {{"TA1", "a", 1, "TA1", 0}, {"TA1", "a", 1, "TA1", 0}}},
      {"a name in another case",
       {},
       {{"Tabc", "a", 1, "Tabc", 0}, {"TABC", "b", 2, "Tabc", 1}, {"tabc", "c", 2, "Tabc", 2}}},
      {"a file from before the run",
       {"TA1"},
       {{"TA1", "a", 1, "TA1", 0}, {"ta1", "b", 2, "TA1", 1}}},
      {"several names of one case at the start",
       {"tA1", "ta1"},
       {{"TA1", "x", 1, "tA1", 0}, {"ta1", "y", 1, "ta1", 0}, {"TA1", "z", 2, "tA1", 1}}},
  };
  // Each case also with every name of one hash: a match of hashes never
  // takes one name for another.
  std::uint64_t (*const hashes[])(std::string_view) = {
      nullptr, [](std::string_view) -> std::uint64_t { return 0x5EED0000000000F0u; }};
  for (const auto& c : cases) {
    for (const auto hash : hashes) {
      ScopedTempDir fresh;
      ASSERT_EQ(mkdir("out", 0755), 0);
      for (const std::string& name : c.before) WriteFileBytes("out/" + name, "old\r\n");
      OutputDir d;
      Set(d, "out");
      d.names.hash = hash;
      const std::string what = std::string(c.what) + (hash != nullptr ? ", one hash" : "");
      for (const Write& w : c.writes) {
        const OutputLanding landing = FindOutputFile(d, w.file, "out/" + w.file);
        EXPECT_EQ(landing.file_name, w.lands_on) << what << ": " << w.file;
        BeginMessageOutput(d, landing, "out/" + landing.file_name);
        WriteMessageLine(d, w.line);
        EXPECT_EQ(CommitMessageOutput(d, w.source), w.replaced) << what << ": " << w.file;
      }
      // Each name holds the last message that landed on it.
      SyncOutputDir(d);
      for (std::size_t i = 0; i < c.writes.size(); ++i) {
        const Write& w = c.writes[i];
        if (std::none_of(c.writes.begin() + static_cast<std::ptrdiff_t>(i) + 1, c.writes.end(),
                         [&](const Write& later) { return later.lands_on == w.lands_on; })) {
          EXPECT_EQ(ReadFileBytes("out/" + w.lands_on), w.line + "\r\n") << what;
        }
      }
    }
  }
}

// A copy that replaces a file takes its name only after a sync that covers
// its data, so that a cut never leaves the name on bytes not written; and
// the copies are synced in batches, not one by one.
TEST_F(OutputDirTest, AReplacingCopyTakesTheNameOnlyAfterItsDataIsSynced) {
  const int count = static_cast<int>(kWaitingAtMost) + 44;
  for (int i = 0; i < count; ++i) WriteFileBytes("out/T" + std::to_string(i), "old\r\n");
  // The calls of the run in order, as the fault plan's clean run records
  // their kinds: each write, sync and rename decides what a power cut leaves.
  FaultPlan clean;
  ASSERT_EQ(RunWithPlan(clean,
                        [&] {
                          for (int i = 0; i < count; ++i)
                            WriteOutput(dir, "T" + std::to_string(i), {"new"});
                          // Lands on a file whose copy waits.
                          WriteOutput(dir, "T" + std::to_string(count - 1), {"again"});
                          SyncOutputDir(dir);
                        }),
            0);
  bool synced = false;  // since the last write
  int renames = 0;
  for (const std::string& call : clean.trace) {
    if (call == "write") synced = false;
    if (call == "syncfs") synced = true;
    if (call == "rename") {
      ++renames;
      EXPECT_TRUE(synced) << "rename " << renames << " before a sync of the data";
    }
  }
  EXPECT_EQ(renames, count + 1);
  // A full batch, the batch before the last name again, and that one: each
  // synced once, and all of them once more at the end.
  EXPECT_EQ(std::count(clean.trace.begin(), clean.trace.end(), "syncfs"), 4);
  EXPECT_EQ(ReadFileBytes("out/T0"), "new\r\n");
  EXPECT_EQ(ReadFileBytes("out/T" + std::to_string(count - 1)), "again\r\n");
  EXPECT_EQ(DirectoryNames("out").size(), static_cast<std::size_t>(count));
}

// Copies that wait when the directory goes out of the run's hands (a
// failure) go with it; their files stay as they were.
TEST_F(OutputDirTest, CopiesStillWaitingAreRemovedWithTheDirectory) {
  WriteFileBytes("out/TA1", "old\r\n");
  {
    OutputDir d;
    Set(d, "out");
    WriteOutput(d, "TA1", {"new"});
    EXPECT_EQ(DirectoryNames("out").size(), 2u);  // the file and its copy
  }
  EXPECT_EQ(DirectoryNames("out"), std::vector<std::string>{"TA1"});
  EXPECT_EQ(ReadFileBytes("out/TA1"), "old\r\n");
}

// A name in another case than a file there is found among the names read at
// the start: the directory is read once, however many such names come.
TEST_F(OutputDirTest, ReadsTheDirectoryOnceForNamesInAnotherCase) {
  const int count = 200;
  for (int i = 0; i < count; ++i) WriteFileBytes("out/ta" + std::to_string(i), "old\r\n");
  static int opened = 0;
  opened = 0;
  SysCalls counting = HostSysCalls();
  counting.opendir = [](const char* path) {
    ++opened;
    return HostSysCalls().opendir(path);
  };
  ScopedSysCalls calls(counting);
  for (int i = 0; i < count; ++i) {
    const std::string name = "ta" + std::to_string(i);
    const OutputLanding landing = FindOutputFile(dir, "TA" + std::to_string(i), "out/" + name);
    EXPECT_TRUE(landing.exists) << name;
    EXPECT_EQ(landing.file_name, name);
    BeginMessageOutput(dir, landing, "out/" + name);
    WriteMessageLine(dir, "new");
    CommitMessageOutput(dir);
  }
  EXPECT_EQ(opened, 1);
  SyncOutputDir(dir);
  EXPECT_EQ(ReadFileBytes("out/ta0"), "new\r\n");
}

// The names are kept hashed in a table that grows: every name written is
// found again, in any case, and a new one is not.
TEST_F(OutputDirTest, FindsEveryNameWrittenAmongMany) {
  const int count = 3000;
  for (int i = 0; i < count; ++i) WriteOutput(dir, "Tm" + std::to_string(i), {});
  for (int i = 0; i < count; ++i) {
    const std::string name = "Tm" + std::to_string(i);
    const OutputLanding landing = FindOutputFile(dir, "TM" + std::to_string(i), "out/" + name);
    EXPECT_TRUE(landing.exists) << name;
    EXPECT_EQ(landing.file_name, name);
    // WriteOutput commits without naming a source, and 1 is what that default leaves here.
    EXPECT_EQ(landing.earlier, 1u) << name;
  }
  const OutputLanding fresh = FindOutputFile(dir, "Tm" + std::to_string(count), "out/new");
  EXPECT_FALSE(fresh.exists);
  EXPECT_EQ(fresh.earlier, 0u);
  // Neither the lookups in another case nor the one that found nothing may add a name.
  EXPECT_EQ(dir.names.count, static_cast<std::size_t>(count));
  // At most seven eighths full and at least seven sixteenths: 19 bytes a
  // name in the table, besides the name itself in the store.
  EXPECT_LE(dir.names.slots.size() * 7, static_cast<std::size_t>(count) * 16);
}

TEST_F(OutputDirTest, TwoRunsAtOnceKeepTheirTemporaryFilesApart) {
  OutputDir other;
  Set(other, "out");
  // Both files are open at once and committed in the opposite order; a shared temporary name would
  // mix or lose their bytes.
  BeginMessageOutput(dir, "TA1", "out/TA1");
  BeginMessageOutput(other, "TB2", "out/TB2");
  WriteMessageLine(dir, "a");
  WriteMessageLine(other, "b");
  CommitMessageOutput(other);
  CommitMessageOutput(dir);
  EXPECT_EQ(ReadFileBytes("out/TA1"), "a\r\n");
  EXPECT_EQ(ReadFileBytes("out/TB2"), "b\r\n");
  EXPECT_EQ(DirectoryNames("out"), (std::vector<std::string>{"TA1", "TB2"}));
}

}  // namespace
}  // namespace sysopkit
