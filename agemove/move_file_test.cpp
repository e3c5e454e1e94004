/*
 * Runs MoveFile on real files, once by rename within a file system and, where /dev/shm offers a
 * second one, once by copying across. The fixture makes in and out under a temporary directory,
 * and a test moves files from in to out or to the other directory. Afterwards it checks the
 * outcome, the bytes and what the directories list, so that a leftover temporary copy shows as an
 * extra name. Relative names such as in/pipe and names under dir.path mean the same files, so
 * dir.path must be the current directory.
 */
#include "agemove/move_file.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_dir.h"

namespace sysopkit {
namespace {

namespace fs = std::filesystem;

// A directory on another file system than the test's own (tmpfs in
// /dev/shm), or "" when there is none.
struct OtherFileSystemDir {
  OtherFileSystemDir() {
    char tmpl[] = "/dev/shm/sysopkit-move-XXXXXX";
    struct stat here {}, there {};
    if (stat(".", &here) != 0 || mkdtemp(tmpl) == nullptr) return;
    // With equal device numbers a rename would succeed and the copy would go untested, so the
    // directory is dropped and path stays empty.
    if (stat(tmpl, &there) != 0 || there.st_dev == here.st_dev) {
      rmdir(tmpl);
      return;
    }
    path = tmpl;
  }
  ~OtherFileSystemDir() {
    // The error_code overload reports a failed removal through ec; the other one would throw out
    // of a destructor.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  // Set only once the directory exists on another device, so an empty path doubles as the sign to
  // skip.
  std::string path;
};

struct Content {
  const char* what;
  std::string bytes;
};

std::vector<Content> Contents() {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  std::string large;
  // At least 3145745 bytes, 17 more than three copy blocks of 1048576, so the copy loop needs at
  // least four reads and ends on a partial block.
  for (int i = 0; large.size() < (3u << 20) + 17; ++i) large += "line " + std::to_string(i) + "\r\n";
  // The Ctrl-Z literal is split in two because a \x escape takes in the hex digits after it:
  // joined, the a and f of "after" would become part of the number.
  return {
      {"empty", ""},
      {"one line", "only line\r\n"},
      {"a line of 1000 bytes", std::string(1000, 'x') + "\r\n" + "after"},
      {"an early Ctrl-Z", "text\r\n\x1A" "after the end\r\n"},
      {"every byte value", binary + binary},
      {"more than one copy block", large},
  };
}

// Sorted because directory_iterator gives no fixed order, while the tests compare whole lists.
// Names with a leading dot are included, which brings a leftover .moving- file to light.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failing ASSERT returns from this helper alone; the calling test goes on, marked as failed.
void SetMtime(const std::string& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// dir is declared before other, so it is built first and the device of "." is taken after it is
// set up. Destruction runs the other way round.
struct MoveFileTest : testing::Test {
  ScopedTempDir dir;
  OtherFileSystemDir other;
  void SetUp() override {
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
  }
  // The output directories to move into: one on this file system, one on
  // another when the machine has one.
  std::vector<std::string> Targets() {
    std::vector<std::string> targets = {dir.path + "/out"};
    if (!other.path.empty()) targets.push_back(other.path);
    return targets;
  }
};

// Moves every kind of content into target and checks it arrived whole, with
// its time stamp and permission bits, the original gone and no temporary
// copy left beside it.
void ExpectMovesWhole(const std::string& in, const std::string& target, MoveOutcome expected) {
  // Each mode has the owner write bit, without which MoveFile refuses the file. n is 1 for the
  // first file, so f1 gets 0751, f2 0600 and f3 0640; the first and last differ from the 0600 of a
  // temporary copy and so show that the bits were carried over.
  const unsigned modes[] = {0640, 0751, 0600};
  int n = 0;
  for (const Content& c : Contents()) {
    ++n;
    const std::string name = "f" + std::to_string(n);
    const std::string from = in + "/" + name;
    const std::string to = target + "/" + name;
    const unsigned mode = modes[n % 3];
    WriteFileBytes(from, c.bytes, mode);
    // Must follow the write, which sets a new time stamp itself. The seconds differ from file to
    // file, 638000001 for f1, and the nonzero nanoseconds would expose a copy that keeps whole
    // seconds only.
    SetMtime(from, 638000000 + n, 123456789);
    EXPECT_EQ(MoveFile(from, to), expected) << c.what;
    EXPECT_FALSE(FileExists(from)) << c.what;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
    EXPECT_TRUE(ReadFileBytes(to) == c.bytes) << c.what;
    struct stat st {};
    ASSERT_EQ(stat(to.c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & 07777, mode) << c.what;
    EXPECT_EQ(st.st_mtim.tv_sec, 638000000 + n) << c.what;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << c.what;
  }
  // The moved files are f1, f2 and so on; a temporary copy would begin with a dot.
  for (const std::string& name : Entries(target)) EXPECT_EQ(name[0], 'f') << target << "/" << name;
}

TEST_F(MoveFileTest, RenamesAnyContentWithinAFileSystem) {
  ExpectMovesWhole(dir.path + "/in", dir.path + "/out", MoveOutcome::kRenamed);
}

TEST_F(MoveFileTest, CopiesAnyContentWholeAcrossFileSystems) {
  if (other.path.empty()) GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) to copy across";
  ExpectMovesWhole(dir.path + "/in", other.path, MoveOutcome::kCopied);
}

TEST_F(MoveFileTest, RefusesWithTheDosErrorAndLeavesBothFilesAsTheyWere) {
  std::vector<std::string> targets = Targets();
  for (const std::string& target : targets) {
    const std::string old_file = dir.path + "/in/OLD.MSG";
    const std::string there = target + "/OLD.MSG";
    struct Case {
      const char* what;
      std::string from;
      std::string to;
      unsigned from_mode;
      bool target_exists;
      int code;
    };
    // old_file is written for each case, even the one whose source is NONE.MSG, so the loop can
    // check afterwards that it was left alone. The read-only case has no file in the target, so
    // its code 5 can come only from the source's mode.
    const Case cases[] = {
        {"missing source", dir.path + "/in/NONE.MSG", target + "/NONE.MSG", 0644, false, 2},
        {"missing target directory", old_file, target + "/none/OLD.MSG", 0644, false, 3},
        {"a file of the name in the target", old_file, there, 0644, true, 5},
        {"a read-only source", old_file, there, 0444, false, 5},
    };
    for (const Case& c : cases) {
      WriteFileBytes(old_file, "the message\r\n", c.from_mode);
      if (c.target_exists) WriteFileBytes(there, "another message\r\n");
      EXPECT_EQ(DosCodeOf([&] { MoveFile(c.from, c.to); }), c.code) << c.what << " into " << target;
      EXPECT_EQ(ReadFileBytes(old_file), "the message\r\n") << c.what;
      if (c.target_exists) {
        EXPECT_EQ(ReadFileBytes(there), "another message\r\n") << c.what;
      } else {
        EXPECT_FALSE(FileExists(there)) << c.what;
      }
      // The full listing also catches a partial copy under another name, which checking OLD.MSG
      // alone would miss.
      EXPECT_EQ(Entries(target), c.target_exists ? std::vector<std::string>{"OLD.MSG"}
                                                 : std::vector<std::string>{})
          << c.what;
      // Gives back the write bit the 0444 case took away, so that the next target's first case can
      // write the file again.
      chmod(old_file.c_str(), 0644);
      // Clears the target for the next case, which may expect an empty listing; where nothing was
      // placed the call fails harmlessly.
      unlink(there.c_str());
    }
  }
}

TEST_F(MoveFileTest, AFifoOrLinkIsRenamedWithinAFileSystemAndNeverOpened) {
  ASSERT_EQ(mkfifo("in/pipe", 0644), 0);
  // The link dangles on purpose: a move that followed it would find no file.
  ASSERT_EQ(symlink("elsewhere", "in/link"), 0);
  EXPECT_EQ(MoveFile(dir.path + "/in/pipe", dir.path + "/out/pipe"), MoveOutcome::kRenamed);
  EXPECT_EQ(MoveFile(dir.path + "/in/link", dir.path + "/out/link"), MoveOutcome::kRenamed);
  struct stat st {};
  // lstat looks at the moved entry itself; stat would follow the link and fail on its missing
  // target.
  ASSERT_EQ(lstat("out/pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat("out/link", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Entries("in"), std::vector<std::string>{});
}

TEST_F(MoveFileTest, AFifoOrLinkStaysWhereOnlyACopyCouldMoveIt) {
  if (other.path.empty()) GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) to move across";
  ASSERT_EQ(mkfifo("in/pipe", 0644), 0);
  WriteFileBytes("in/real", "kept\r\n");
  // Here the link leads to a regular file, so a move that followed it would have something to copy
  // and would not return kLeftInPlace.
  ASSERT_EQ(symlink("real", "in/link"), 0);
  EXPECT_EQ(MoveFile(dir.path + "/in/pipe", other.path + "/pipe"), MoveOutcome::kLeftInPlace);
  EXPECT_EQ(MoveFile(dir.path + "/in/link", other.path + "/link"), MoveOutcome::kLeftInPlace);
  EXPECT_EQ(Entries("in"), (std::vector<std::string>{"link", "pipe", "real"}));
  EXPECT_EQ(Entries(other.path), std::vector<std::string>{});
}

TEST_F(MoveFileTest, CtrlCDuringACopyRemovesThePartialCopy) {
  if (other.path.empty()) GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) to copy across";
  const std::string bytes(3u << 20, 'm');
  WriteFileBytes("in/BIG.MSG", bytes);
  // The Ctrl-C is held pending from before the copy, so the copy meets it.
  sigset_t sigint, previous;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sigint, &previous), 0);
  raise(SIGINT);
  bool broke = false;
  try {
    MoveFile(dir.path + "/in/BIG.MSG", other.path + "/BIG.MSG");
  } catch (const CtrlBreak&) {
    broke = true;
  }
  const timespec no_wait{0, 0};
  // Takes the pending SIGINT off without waiting. This has to come before the old mask returns, or
  // the signal would be delivered then and, by default, end the test program.
  EXPECT_EQ(sigtimedwait(&sigint, nullptr, &no_wait), SIGINT);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_TRUE(broke);
  EXPECT_TRUE(ReadFileBytes("in/BIG.MSG") == bytes);
  EXPECT_EQ(Entries(other.path), std::vector<std::string>{});
}

}  // namespace
}  // namespace sysopkit
