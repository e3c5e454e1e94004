/*
 * Checks the wildcard matcher on a table of pairs, then the directory search and the services
 * around it on real files in a temporary directory. The fixtures build a small tree that the tests
 * name by relative, rooted or drive paths. The fault tests swap opendir and readdir for wrappers
 * that fail on one chosen call. That choice and the count of calls seen live in g_fault, which has
 * to be set anew before each run.
 */
#include "common/files/dir_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_name.h"
#include "common/host/dos_time.h"
#include "common/files/erase.h"
#include "common/host/host_dir.h"
#include "common/replace/move_file.h"
#include "common/files/run_program.h"
#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"
#include "common/files/text_file.h"

namespace sysopkit {
namespace {

TEST(WildcardMatchTest, Table) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool match;
  };
  // Near misses stand beside the matches: "*.MAI" refuses "mai" because its dot is a literal, and
  // "?.TXT" refuses ".txt" because "?" must take exactly one byte.
  const Case cases[] = {
      {"*.*", "readme", true},
      {"*.*", "a.b", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".hidden", true},
      {"*", "anything.at.all", true},
      {"*.MAI", "db0aab.mai", true},
      {"*.mai", "DB0AAB.MAI", true},
      {"*.MAI", "x.mail", false},
      {"*.MAI", "x.mai.bak", false},
      {"*.MAI", "mai", false},
      {"?.TXT", "a.txt", true},
      {"?.TXT", "ab.txt", false},
      {"?.TXT", ".txt", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"S*.FWD", "sfile.fwd", true},
      {"S*.FWD", "xsfile.fwd", false},
      {"A*B", "aXYZb", true},
      {"A*B", "aXYZbc", false},
      {"*ab", "aab", true},  // the "*" must give back what it took
      {"*a*a", "banana", true},
      {"*a*a", "banan", false},
      {"FOO*.*", "foo", true},  // an extension "*" admits no extension
      {"FOO*.*", "foobar", true},
      {"FOO*.*", "fo", false},
      {"name.txt", "NAME.TXT", true},
      {"name.txt", "name.txtx", false},
      {"name.txt", "name", false},
      {"temp##_.@@@", "TEMP##_.@@@", true},
      {"\x84*", "\x84x", true},  // bytes beyond ASCII compare as they are
      {"\x84*",
       "\x8e"
       "x",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as the choice
// of names.
std::vector<std::string> Names(const DirSearch& search) {
  std::vector<std::string> names;
  for (const DirEntry& e : search.entries) names.push_back(e.name);
  return names;
}

// The pointer leads into search.entries and holds only until that search is changed, assigned
// again or destroyed. Null when the name is not there.
const DirEntry* Find(const DirSearch& search, std::string_view name) {
  for (const DirEntry& e : search.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// An old-mail directory with ordinary, read-only, hidden and directory entries.
struct FindFilesTest : ::testing::Test {
  // The root points at the temporary directory, where rooted patterns such as "\BBS\OLDMAIL\*.MAI"
  // then find the tree built here.
  FindFilesTest() : root("SYSOPKIT_ROOT", dir.path.c_str()) {
    mkdir("bbs", 0755);
    mkdir("bbs/oldmail", 0755);
    WriteFileBytes("bbs/oldmail/b.mai", "bbb");
    WriteFileBytes("bbs/oldmail/A.MAI", "a");
    // Without owner write permission the file counts as read-only; its 11 bytes are checked as the
    // entry's size.
    WriteFileBytes("bbs/oldmail/r.mai", "read only\r\n", 0444);
    WriteFileBytes("bbs/oldmail/a_long_host_name_kept_whole.mai", "");
    WriteFileBytes("bbs/oldmail/notes.txt", "n");
    WriteFileBytes("bbs/oldmail/noext", "");
    WriteFileBytes("bbs/oldmail/.hidden.mai", "h");
    // A directory whose name fits "*.mai", so that the mask alone decides whether it is found.
    mkdir("bbs/oldmail/sub.mai", 0755);
  }
  // Must stay declared before root: members are built in this order, and root's initializer reads
  // dir.path.
  ScopedTempDir dir;
  ScopedEnv root;
};

TEST_F(FindFilesTest, MaskZeroGivesOrdinaryFilesInNameOrder) {
  DirSearch s = FindFiles("\\BBS\\OLDMAIL\\*.MAI", 0);
  EXPECT_EQ(s.status, 0);
  // Case is ignored in matching but not in sorting: "A" (41h) comes before "a" (61h), so A.MAI
  // leads. The hidden file and sub.mai fit the pattern too, but mask 0 holds them back.
  EXPECT_EQ(Names(s), (std::vector<std::string>{"A.MAI", "a_long_host_name_kept_whole.mai", "b.mai",
                                                "r.mai"}));

  s = FindFiles("C:\\bbs\\OldMail\\*.*", 0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(Names(s), (std::vector<std::string>{"A.MAI", "a_long_host_name_kept_whole.mai", "b.mai",
                                                "noext", "notes.txt", "r.mai"}));
}

TEST_F(FindFilesTest, MaskBitsAdmitDirectoriesAndHiddenEntries) {
  struct Case {
    std::uint8_t mask;
    std::vector<std::string> names;
  };
  // Each bit admits its own kind only: the directory bit does not bring in .hidden.mai, nor the
  // hidden bit sub.mai. The read-only and archive bits add nothing to what mask 0 gives, since
  // such files are found anyway.
  const Case cases[] = {
      {kAttrDirectory, {"A.MAI", "a_long_host_name_kept_whole.mai", "b.mai", "r.mai", "sub.mai"}},
      {kAttrHidden, {".hidden.mai", "A.MAI", "a_long_host_name_kept_whole.mai", "b.mai", "r.mai"}},
      {kAttrAny,
       {".hidden.mai", "A.MAI", "a_long_host_name_kept_whole.mai", "b.mai", "r.mai", "sub.mai"}},
      {kAttrReadOnly | kAttrArchive,
       {"A.MAI", "a_long_host_name_kept_whole.mai", "b.mai", "r.mai"}},
  };
  for (const Case& c : cases) {
    DirSearch s = FindFiles("\\BBS\\OLDMAIL\\*.mai", c.mask);
    EXPECT_EQ(s.status, 0) << "mask " << int(c.mask);
    EXPECT_EQ(Names(s), c.names) << "mask " << int(c.mask);
  }
  // "." and ".." are never matched, not even by a pattern that fits them.
  EXPECT_EQ(Names(FindFiles("bbs/oldmail/.*", kAttrAny)),
            (std::vector<std::string>{".hidden.mai"}));
}

TEST_F(FindFilesTest, EntriesCarryAttributesSizeAndTime) {
  DirSearch s = FindFiles("\\BBS\\OLDMAIL\\*.*", kAttrAny);
  ASSERT_EQ(s.status, 0);
  struct Case {
    std::string_view name;
    std::uint8_t attr;
    std::uint32_t size;
  };
  // The sizes are the lengths of what the fixture wrote. A directory keeps size 0 whatever the
  // host reports for it, and has no archive bit.
  const Case cases[] = {
      {"b.mai", kAttrArchive, 3},
      {"r.mai", kAttrArchive | kAttrReadOnly, 11},
      {".hidden.mai", kAttrArchive | kAttrHidden, 1},
      {"sub.mai", kAttrDirectory, 0},
  };
  for (const Case& c : cases) {
    const DirEntry* e = Find(s, c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->attr, c.attr) << c.name;
    EXPECT_EQ(e->size, c.size) << c.name;
  }

  // The seconds are even because a DOS time stamp counts in steps of two seconds; an odd value
  // could not come back exactly.
  SetFileTime("bbs/oldmail/b.mai", LocalTime(2021, 3, 4, 5, 6, 8));
  // DOS dates start in 1980, so this earlier time is raised to the first stamp there is, and its
  // hour is dropped with it.
  SetFileTime("bbs/oldmail/A.MAI", LocalTime(1975, 1, 1, 12, 0, 0));
  s = FindFiles("\\BBS\\OLDMAIL\\?.MAI", 0);
  // An assertion rather than an expectation, because the lines below pick entries by index. "?"
  // takes one byte, which leaves out the long name and sub.mai.
  ASSERT_EQ(Names(s), (std::vector<std::string>{"A.MAI", "b.mai", "r.mai"}));
  EXPECT_EQ(s.entries[0].time, 0x00210000u);  // 1 January 1980
  // From the top: year less 1980 (2021 gives 41), month, day, hour, minute, and half the seconds
  // (8 gives 4).
  EXPECT_EQ(s.entries[1].time, (41u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u);
}

TEST_F(FindFilesTest, SizeBeyond32BitsReadsAsAllOnes) {
  int fd = open("big.dat", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The shift is done in off_t because 5 << 30 overflows a 32-bit int. The low 32 bits of 5 GiB
  // are 40000000h, so a size merely cut to 32 bits would fail the check below.
  int rc = ftruncate(fd, off_t{5} << 30);  // sparse: takes no room
  close(fd);
  if (rc != 0) GTEST_SKIP() << "no large sparse files here";
  DirSearch s = FindFiles("BIG.DAT", 0);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].size, 0xFFFFFFFFu);
}

TEST_F(FindFilesTest, StatusCodes) {
  struct Case {
    std::string_view pattern;
    int status;
  };
  const Case cases[] = {
      {"\\BBS\\OLDMAIL\\*.MAI", 0},
      {"\\BBS\\OLDMAIL\\R.MAI", 0},
      {"bbs\\*.*", 18},  // only a directory there
      {"\\BBS\\OLDMAIL\\*.ZZZ", 18},
      {"\\BBS\\NOWHERE\\*.*", 3},
      {"nowhere/*.*", 3},
      {"\\BBS\\OLDMAIL\\B.MAI\\*.*", 3},  // a file is not a directory
      {"\\BBS\\OLDMAIL\\", 2},
      {"*.*", 18},  // the current directory holds only bbs
  };
  for (const Case& c : cases) {
    DirSearch s = FindFiles(c.pattern, 0);
    EXPECT_EQ(s.status, c.status) << c.pattern;
    // Ties the two results together: entries are present exactly when the status is 0.
    EXPECT_EQ(s.entries.empty(), c.status != 0) << c.pattern;
  }
  // The same pattern gave 18 in the table; with the directory bit, bbs itself becomes a match.
  EXPECT_EQ(FindFiles("*.*", kAttrDirectory).status, 0);
}

// A match is the searched directory's host path and the entry's own bytes,
// whatever they are: "\\", ":" and ".." in a name are no directory parts.
TEST(FindFilesHostPathTest, AMatchCarriesItsHostPath) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("d", 0755), 0);
  const char* const names[] = {"..\\out.fwd", "\\victim\\v.fwd", "plain.fwd", "x:a.fwd"};
  // Each file holds its own name, so reading it back through host_path shows which file was
  // reached.
  for (const char* name : names) WriteFileBytes(std::string("d/") + name, name);
  const std::string absolute = dir.path + "/d/";
  // The prefix is the host's spelling, not the pattern's: "D/" finds the directory d and gives
  // "d/". All four names end in ".fwd", so every pattern must find them all.
  struct {
    std::string pattern, prefix;
  } const cases[] = {{"d\\*", "d/"}, {"D/*.FWD", "d/"}, {absolute + "*", absolute}};
  for (const auto& c : cases) {
    DirSearch search = FindFiles(c.pattern, kAttrAny);
    ASSERT_EQ(search.entries.size(), std::size(names)) << c.pattern;
    for (const DirEntry& entry : search.entries) {
      EXPECT_EQ(entry.host_path, c.prefix + entry.name) << c.pattern;
      EXPECT_EQ(ReadFileBytes(entry.host_path), entry.name) << c.pattern;
    }
  }
}

// The file services open, erase and rename a match by its host path, so a
// name like "..\\out.fwd" reaches that entry and nothing outside it.
TEST(FindFilesHostPathTest, TheFileServicesReachTheEntryItself) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("d", 0755), 0);
  // The bait: read as a DOS name, "d/..\out.fwd" would climb out of d and reach this file. Its
  // content is compared at the end to show that nothing touched it.
  WriteFileBytes("out.fwd", "outside\r\n");
  WriteFileBytes("d/..\\out.fwd", "entry\r\n");
  DirSearch search = FindFiles("d/*", kAttrAny);
  ASSERT_EQ(search.entries.size(), 1u);
  const DirEntry& entry = search.entries[0];
  TextFile in = OpenForReadingHost(entry.host_path, entry.name);
  EXPECT_EQ(ReadLine(in), "entry");
  Close(in);
  MoveFileHost(entry.host_path, "d/renamed", entry.name, "renamed", kRenameRules);
  EXPECT_EQ(ReadFileBytes("d/renamed"), "entry\r\n");
  // The move took the entry away, so it is written again to give the erase something to find.
  WriteFileBytes(entry.host_path, "again\r\n");
  EraseFileHost(entry.host_path, entry.name);
  EXPECT_FALSE(FileExists(entry.host_path));
  EXPECT_EQ(ReadFileBytes("out.fwd"), "outside\r\n");
}

// ---- A directory that cannot be read: every reader raises. ----

// The call of a directory read that fails: the n-th opendir or readdir
// (from 1), with err.
struct DirectoryFault {
  std::string_view call;
  int nth = 0;
  int err = 0;
  // Goes on counting after the fault, so the fault strikes once and a second attempt gets through.
  int seen = 0;
};
// The replacement calls capture nothing, so this is where they find the fault to play.
DirectoryFault g_fault;

// Counts only calls of the chosen kind, as the names are compared before seen is raised. With
// {"readdir", 5, EIO} four reads go through, the fifth fails and the sixth goes through again.
bool Strikes(std::string_view call) {
  if (g_fault.call != call || ++g_fault.seen != g_fault.nth) return false;
  // readdir returns null at the end of a directory as well as on failure, and errno is what tells
  // the two apart.
  errno = g_fault.err;
  return true;
}

// Starts from the host's own calls and replaces two of them. The wrappers go back to
// HostSysCalls() for the real work; going through the table in force would lead them to
// themselves.
SysCalls FailingDirectoryCalls() {
  SysCalls calls = HostSysCalls();
  calls.opendir = [](const char* p) {
    return Strikes("opendir") ? nullptr : HostSysCalls().opendir(p);
  };
  calls.readdir = [](DIR* d) { return Strikes("readdir") ? nullptr : HostSysCalls().readdir(d); };
  return calls;
}

// Every service that reads a directory, on the directory d.
struct DirectoryReader {
  const char* what;
  void (*read)();
  const char* operation;  // of the DosError raised
  const char* file;
};
// The expected file is the name as the caller gave it, not the directory being read. HostPathIn
// gets two parts and reports them joined by "/".
const DirectoryReader kDirectoryReaders[] = {
    {"FindFiles", [] { FindFiles("d\\*.*", 0); }, "search", "d\\*.*"},
    {"HostPath", [] { HostPath("d\\NEW.TXT"); }, "search", "d\\NEW.TXT"},
    {"HostPathIn", [] { HostPathIn("d", "NEW.TXT"); }, "search", "d/NEW.TXT"},
    {"DirectoryNamesHost", [] { DirectoryNamesHost("d", "create", "d\\x"); }, "create", "d\\x"},
    {"TailToArguments", [] { TailToArguments("U d\\*.*"); }, "search", "d\\*.*"},
};

// Five files, so that a read can fail part way, after some of them.
struct DirectoryFaultTest : ::testing::Test {
  // With "." and ".." the directory gives seven names, so the seventh readdir is the last that
  // brings one and the eighth would report the end.
  DirectoryFaultTest() {
    mkdir("d", 0755);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
      WriteFileBytes(std::string("d/") + name, name);
    }
  }
  ScopedTempDir dir;
};

TEST_F(DirectoryFaultTest, AnOpenOrReadThatFailsIsTheRuntimeErrorNeverAnEmptyOrShortDirectory) {
  struct Fault {
    std::string_view call;
    int nth;
    int err;
    int code;
  };
  const Fault faults[] = {
      {"opendir", 1, EIO, kErrDeviceReadFault},    {"opendir", 1, EACCES, kErrAccessDenied},
      {"opendir", 1, ELOOP, kErrAccessDenied},     {"readdir", 1, EIO, kErrDeviceReadFault},
      {"readdir", 5, EIO, kErrDeviceReadFault},     // after ".", ".." and two files
      {"readdir", 7, ENOMEM, kErrNotEnoughMemory},  // at the last file
  };
  const SysCalls calls = FailingDirectoryCalls();
  for (const DirectoryReader& reader : kDirectoryReaders) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(reader.what) + ": " + std::string(f.call) + " #" +
                   std::to_string(f.nth) + " failing with " + std::strerror(f.err));
      // The assignment also puts seen back to 0, without which the count of the run before would
      // carry over.
      g_fault = {f.call, f.nth, f.err};
      ScopedSysCalls scoped(calls);
      try {
        reader.read();
        // Catches a reader that takes the failure for the end of the directory and returns a short
        // list.
        ADD_FAILURE() << "nothing raised";
      } catch (const DosError& e) {
        EXPECT_EQ(e.code, f.code);
        EXPECT_EQ(e.operation, reader.operation);
        EXPECT_EQ(e.file, reader.file);
        EXPECT_EQ(e.reason, std::strerror(f.err));
      }
      // Fewer calls mean the fault was never reached and the case proved nothing; more mean the
      // reader went on after the failure.
      EXPECT_EQ(g_fault.seen, f.nth) << "the failing call was never made";
    }
  }
}

TEST_F(DirectoryFaultTest, AMissingDirectoryIsNoFailureOfTheRead) {
  // The services answer a missing directory in their own ways: FindFiles by status 3, HostPath and
  // HostPathIn with the name left as asked, TailToArguments with the argument as typed, and
  // DirectoryNamesHost by raising.
  EXPECT_EQ(FindFiles("none\\*.*", 0).status, kErrPathNotFound);
  EXPECT_EQ(FindFiles("d\\a.txt\\*.*", 0).status, kErrPathNotFound);
  EXPECT_EQ(HostPath("none\\NEW.TXT"), "none/NEW.TXT");
  EXPECT_EQ(HostPathIn("d/a.txt", "NEW.TXT"), "d/a.txt/NEW.TXT");
  EXPECT_EQ(TailToArguments("U none\\*.*"), (std::vector<std::string>{"U", "none\\*.*"}));
  EXPECT_EQ(DosCodeOf([] { DirectoryNamesHost("none", "create", "x"); }), kErrPathNotFound);
}

TEST_F(DirectoryFaultTest, AReadCutShortByASignalStartsAgainAndCtrlBreakEndsIt) {
  const SysCalls calls = FailingDirectoryCalls();
  for (std::string_view call : {"opendir", "readdir"}) {
    SCOPED_TRACE(call);
    // The fourth readdir comes after ".", ".." and one file, so a restart that kept the names
    // already read would list one twice.
    g_fault = {call, call == "readdir" ? 4 : 1, EINTR};
    {
      // The block ends the replacement before the fault is set up for the second run.
      ScopedSysCalls scoped(calls);
      EXPECT_EQ(Names(FindFiles("d\\*.TXT", 0)),
                (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
    }
    g_fault = {call, call == "readdir" ? 4 : 1, EINTR};
    // With a break pending the same interruption ends the search instead of restarting it, and
    // raising CtrlBreak takes the mark away.
    MarkBreak();
    ScopedSysCalls scoped(calls);
    EXPECT_THROW(FindFiles("d\\*.TXT", 0), CtrlBreak);
    EXPECT_FALSE(BreakPending());
    ResetBreak();
  }
}

TEST(DirSearchTest, DirectoryNamesHostListsEveryNameOrRaises) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("d", 0755), 0);
  WriteFileBytes("d/a", "");
  WriteFileBytes("d/.hidden", "");
  ASSERT_EQ(mkdir("d/sub", 0755), 0);
  // A link to nothing is still listed, since the names come from the directory alone and their
  // targets are not looked at.
  ASSERT_EQ(symlink("nowhere", "d/link"), 0);
  std::vector<std::string> names = DirectoryNamesHost("d", "create", "D\\A");
  // The host gives names in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "link", "sub"}));
  // An empty directory gives an empty list and raises nothing, unlike a missing one.
  EXPECT_EQ(DirectoryNamesHost("d/sub", "create", "X"), std::vector<std::string>{});
  // An absent directory, a file in its place and an absent parent all give the same code. The
  // error names the file passed in for the message, not the directory that was read.
  for (const char* missing : {"none", "d/a", "none/deeper"}) {
    try {
      DirectoryNamesHost(missing, "create", "OUT\\TA1");
      ADD_FAILURE() << missing;
    } catch (const DosError& e) {
      EXPECT_EQ(e.code, kErrPathNotFound) << missing;
      EXPECT_EQ(e.operation, "create");
      EXPECT_EQ(e.file, "OUT\\TA1");
    }
  }
}

}  // namespace
}  // namespace sysopkit
