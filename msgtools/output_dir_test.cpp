#include "msgtools/output_dir.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dos_error.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

// The names in a directory, in byte order.
std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Writes one output file of the given lines.
void WriteOutput(OutputDir& dir, const std::string& file, const std::vector<std::string>& lines) {
  BeginOutputFile(dir, file, "out/" + file);
  for (const std::string& line : lines) WriteOutputLine(dir, line);
  EndOutputFile(dir);
}

struct OutputDirTest : testing::Test {
  ScopedTempDir temp;
  OutputDir dir;
  void SetUp() override {
    ASSERT_EQ(mkdir("out", 0755), 0);
    SetOutputDir(dir, "out");
  }
};

TEST_F(OutputDirTest, WritesEachFileWithCrLfAndLeavesNothingElse) {
  const std::string long_line(200000, 'x');
  WriteOutput(dir, "TA1", {"[A1]", "body"});
  WriteOutput(dir, "TB2", {});
  WriteOutput(dir, "TC3", {long_line, ""});
  EXPECT_EQ(ReadFileBytes("out/TA1"), "[A1]\r\nbody\r\n");
  EXPECT_EQ(ReadFileBytes("out/TB2"), "");
  EXPECT_EQ(ReadFileBytes("out/TC3"), long_line + "\r\n\r\n");
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"TA1", "TB2", "TC3"}));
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
    SetOutputDir(d, "out");
    WriteOutput(d, c.file, {"new"});
    EXPECT_EQ(Names("out"), c.after) << c.file;
    EXPECT_EQ(ReadFileBytes("out/" + c.replaced), "new\r\n") << c.file;
  }
}

TEST_F(OutputDirTest, ALinkIsReplacedAndWhereItLedStays) {
  WriteFileBytes("outside", "keep\r\n");
  ASSERT_EQ(symlink("../outside", "out/TA1"), 0);
  WriteOutput(dir, "TA1", {"new"});
  struct stat st {};
  ASSERT_EQ(lstat("out/TA1", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileBytes("out/TA1"), "new\r\n");
  EXPECT_EQ(ReadFileBytes("outside"), "keep\r\n");
}

TEST_F(OutputDirTest, RefusesToReplaceWhatIsNoWritableFile) {
  ASSERT_EQ(mkdir("out/TDIR", 0755), 0);
  ASSERT_EQ(mkfifo("out/TFIFO", 0644), 0);
  WriteFileBytes("out/TRO", "old\r\n", 0444);
  WriteFileBytes("out/TMSG", "[A1]\r\n/EX\r\n");
  KeepFile(dir, "out/TMSG");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = temp.path + "/out/TSOCK";
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::vector<std::string> before = Names("out");
  for (const char* name : {"TDIR", "TFIFO", "TRO", "TMSG", "TSOCK", "tmsg"}) {
    EXPECT_EQ(DosCodeOf([&] { BeginOutputFile(dir, name, std::string("out/") + name); }), kErrAccessDenied)
        << name;
    EXPECT_EQ(Names("out"), before) << name;
  }
  close(sock);
  EXPECT_EQ(ReadFileBytes("out/TRO"), "old\r\n");
  EXPECT_EQ(ReadFileBytes("out/TMSG"), "[A1]\r\n/EX\r\n");
}

TEST_F(OutputDirTest, AMissingDirectoryIsPathNotFoundAtTheFirstFile) {
  WriteFileBytes("plain", "x");
  for (const char* name : {"missing", "plain", "missing/deeper"}) {
    OutputDir d;
    SetOutputDir(d, name);
    try {
      BeginOutputFile(d, "TA1", std::string(name) + "/TA1");
      ADD_FAILURE() << name << " raised nothing";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrPathNotFound) << name;
      EXPECT_EQ(error.file, std::string(name) + "/TA1");
    }
  }
  EXPECT_FALSE(FileExists("missing"));
}

TEST_F(OutputDirTest, AFileNotEndedLeavesNoTrace) {
  WriteFileBytes("out/TA1", "old\r\n");
  {
    OutputDir d;
    SetOutputDir(d, "out");
    BeginOutputFile(d, "TA1", "out/TA1");
    WriteOutputLine(d, std::string(100000, 'x'));  // partly written already
    EXPECT_EQ(Names("out").size(), 2u);
  }
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"TA1"}));
  EXPECT_EQ(ReadFileBytes("out/TA1"), "old\r\n");
  BeginOutputFile(dir, "TB2", "out/TB2");
  WriteOutputLine(dir, "x");
  DiscardOutputFile(dir);
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"TA1"}));
}

TEST_F(OutputDirTest, TwoRunsAtOnceKeepTheirTemporaryFilesApart) {
  OutputDir other;
  SetOutputDir(other, "out");
  BeginOutputFile(dir, "TA1", "out/TA1");
  BeginOutputFile(other, "TB2", "out/TB2");
  EXPECT_NE(dir.temp_name, other.temp_name);
  WriteOutputLine(dir, "a");
  WriteOutputLine(other, "b");
  EndOutputFile(other);
  EndOutputFile(dir);
  EXPECT_EQ(ReadFileBytes("out/TA1"), "a\r\n");
  EXPECT_EQ(ReadFileBytes("out/TB2"), "b\r\n");
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"TA1", "TB2"}));
}

}  // namespace
}  // namespace sysopkit
