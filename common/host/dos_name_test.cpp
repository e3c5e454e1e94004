/*
 * Checks name mapping against real directories, and the splitting and display helpers on plain
 * strings. The fixture builds a small tree in a temporary directory that serves as both the DOS
 * root and the current directory, so rooted and relative names reach the same files. Expected
 * paths carry the spelling found on disk, which shows that a match takes the entry's name and not
 * the caller's.
 */
#include "common/host/dos_name.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// A DOS root with a BBS tree in lower case, as a Linux sysop keeps it.
struct DosNameTest : ::testing::Test {
  DosNameTest() : root("SYSOPKIT_ROOT", dir.path.c_str()) {
    mkdir("bbs", 0755);
    mkdir("bbs/oldmail", 0755);
    WriteFileBytes("bbs/oldmail/db0aab.mai", "x");
    // Mixed case, so a lookup that merely lowered the name would not find it.
    WriteFileBytes("bbs/Pkarc.com", "x");
  }
  // Must be declared before root: members are built in this order, and root is set from the path
  // of dir. They are destroyed in reverse, so root goes while the directory object still exists.
  ScopedTempDir dir;
  ScopedEnv root;
};

TEST_F(DosNameTest, NamesMapUnderTheRootWithoutRegardToCase) {
  const std::string r = dir.path;
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"\\BBS\\OLDMAIL", r + "/bbs/oldmail"},
      {"\\bbs\\oldmail", r + "/bbs/oldmail"},
      {"C:\\BBS\\OLDMAIL\\DB0AAB.MAI", r + "/bbs/oldmail/db0aab.mai"},
      {"c:/Bbs/OldMail/db0aab.MAI", r + "/bbs/oldmail/db0aab.mai"},
      {"\\BBS\\PKARC.COM", r + "/bbs/Pkarc.com"},
      {"\\BBS\\OLDMAIL\\", r + "/bbs/oldmail/"},
      {"\\", r + "/"},
      {"\\\\BBS\\\\OLDMAIL", r + "/bbs/oldmail"},  // doubled separators
      // parts not found keep their spelling, and so does all below them
      {"\\BBS\\OLDMAIL\\NEW.MAI", r + "/bbs/oldmail/NEW.MAI"},
      {"\\NOPE\\OLDMAIL", r + "/NOPE/OLDMAIL"},
      // relative names: the current directory is the root here
      {"BBS\\OLDMAIL", "bbs/oldmail"},
      {"A:BBS", "bbs"},
      {"Temp.@@@", "Temp.@@@"},
      {".\\BBS", "./bbs"},
      {"BBS\\..\\BBS", "bbs/../bbs"},
      // host absolute paths, looked up in the same way
      {r + "/BBS/OLDMAIL", r + "/bbs/oldmail"},
      {"", ""},
      {"A:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.dos), c.host) << c.dos;
}

TEST_F(DosNameTest, RootIsReadOnEveryCall) {
  mkdir("other", 0755);
  mkdir("other/BBS", 0755);
  // The same name is mapped again below under another root; a remembered root or path would give
  // the first answer twice.
  EXPECT_EQ(HostPath("\\bbs"), dir.path + "/bbs");
  {
    ScopedEnv other("SYSOPKIT_ROOT", (dir.path + "/other").c_str());
    EXPECT_EQ(HostPath("\\bbs"), dir.path + "/other/BBS");
  }
  {
    ScopedEnv unset("SYSOPKIT_ROOT", nullptr);
    // Relies on the host having /tmp and no other spelling of it: TMP is not found as written and
    // is matched by scanning "/".
    EXPECT_EQ(HostPath("\\TMP"), "/tmp");
    EXPECT_EQ(HostPath("C:\\"), "/");
  }
  // An empty value counts as unset, so the root is "/" and not the current directory.
  ScopedEnv empty("SYSOPKIT_ROOT", "");
  EXPECT_EQ(HostPath("\\TMP"), "/tmp");
}

TEST_F(DosNameTest, ExactSpellingWinsAndOtherwiseTheFirstInByteOrder) {
  // The two names differ only in case, so this test needs a file system that tells them apart.
  WriteFileBytes("bbs/Forward.fwd", "1");
  WriteFileBytes("bbs/forward.FWD", "2");
  EXPECT_EQ(HostPath("\\BBS\\forward.FWD"), dir.path + "/bbs/forward.FWD");
  EXPECT_EQ(HostPath("\\BBS\\Forward.fwd"), dir.path + "/bbs/Forward.fwd");
  // Neither entry is spelled this way, so byte order decides: "F" sorts before "f", whichever
  // entry the directory lists first.
  EXPECT_EQ(HostPath("\\BBS\\FORWARD.FWD"), dir.path + "/bbs/Forward.fwd");
}

TEST(DosNameParts, DirAndBarePart) {
  struct Case {
    std::string_view name;
    std::string_view dir;
    std::string_view bare;
  };
  const Case cases[] = {
      {"\\BBS\\OLDMAIL\\*.MAI", "\\BBS\\OLDMAIL\\", "*.MAI"},
      {"C:\\BBS\\X.FWD", "C:\\BBS\\", "X.FWD"},
      {"bbs/oldmail/x.mai", "bbs/oldmail/", "x.mai"},
      {"mixed\\dir/file", "mixed\\dir/", "file"},
      {"A:X", "A:", "X"},
      {"*.FWD", "", "*.FWD"},
      {"\\BBS\\", "\\BBS\\", ""},
      {"\\", "\\", ""},
      {"", "", ""},
  };
  // Each name is split both ways, and in every case the two results joined give the name back.
  for (const Case& c : cases) {
    EXPECT_EQ(DirPart(c.name), c.dir) << c.name;
    EXPECT_EQ(BarePart(c.name), c.bare) << c.name;
  }
}

TEST(DosNamePartsTest, DriveLetter) {
  struct {
    const char* name;
    // "@" and "[" are the characters just before "A" and just after "Z", so they catch a range
    // that is one too wide.
    bool drive;
  } const drives[] = {{"A:", true},   {"c:\\BBS", true}, {"Z:x", true},
                      {"1:x", false}, {"@:x", false},    {"[:x", false},
                      {":x", false},  {"A", false},      {"", false}};
  for (const auto& c : drives) EXPECT_EQ(HasDriveLetter(c.name), c.drive) << c.name;
}

TEST(DosNameParts, ShownDirectoryFollowsTheSeparatorOfTheParameter) {
  struct Case {
    const char* param;
    const char* shown;
  };
  // A single "\" anywhere decides for "\", as in "a/b\c", and a separator already at the end is
  // doubled, not merged.
  const Case cases[] = {
      {"in", "in/"},
      {"D:\\MSGS", "D:\\MSGS\\"},
      {"/srv/bbs", "/srv/bbs/"},
      {"msgs\\", "msgs\\\\"},
      {"msgs/", "msgs//"},
      {"a/b\\c", "a/b\\c\\"},
      {"C:", "C:/"},
      {"", "\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownDirectory(c.param), c.shown) << c.param;
}

}  // namespace
}  // namespace sysopkit
