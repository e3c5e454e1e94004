#include "loginq/output_device.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/sys_calls.h"
#include "common/testing/power_cut.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// Only the all-capital and all-lower spellings name a device. Mixed case, an added blank or a
// colon turns the answer into a file name, so "LPT1:" is a file while "LPT1" is the printer.
TEST(OutputDeviceTest, AnswerIsComparedWholeWithItsCase) {
  struct {
    const char* answer;
    DeviceKind kind;
  } const cases[] = {
      {"SCRN", DeviceKind::kScreen},
      {"scrn", DeviceKind::kScreen},
      {"Scrn", DeviceKind::kFile},
      {"sCRN", DeviceKind::kFile},
      {"SCRN ", DeviceKind::kFile},
      {" SCRN", DeviceKind::kFile},
      {"LPT1", DeviceKind::kPrinter},
      {"lpt1", DeviceKind::kPrinter},
      {"Lpt1", DeviceKind::kFile},
      {"LPT1:", DeviceKind::kFile},
      {"", DeviceKind::kStandardOutput},
      {"found.txt", DeviceKind::kFile},
      {"\\BBS\\FOUND.TXT", DeviceKind::kFile},
  };
  // The answer is printed in quotes so that a failing case with a blank or an empty answer can be
  // told apart.
  for (const auto& c : cases) EXPECT_EQ(DeviceKindOf(c.answer), c.kind) << '"' << c.answer << '"';
}

// The standard output that is the screen's terminal is not opened: its lines
// go on the screen. Another choice ends that.
TEST(OutputDeviceTest, TheStandardOutputOnTheScreenIsNeverOpened) {
  ScopedTempDir dir;
  OutputDevice device;
  ChooseOutputDevice(device, "", true);
  EXPECT_FALSE(device.ScreenOnly);
  EXPECT_TRUE(device.on_screen);
  OpenOutput(device);
  EXPECT_FALSE(device.OutFile.active());
  ChooseOutputDevice(device, "", false);
  EXPECT_FALSE(device.on_screen);
  EXPECT_TRUE(device.OutFile.active());
  CloseOutput(device);
  ChooseOutputDevice(device, "", true);
  ChooseOutputDevice(device, "found.txt", true);
  EXPECT_FALSE(device.on_screen);
  EXPECT_TRUE(device.OutFile.active());
  CloseOutput(device);
  EXPECT_TRUE(FileExists("found.txt"));
}

// Choosing a file clears its directory of the copies that killed runs left;
// one of a live process stays.
TEST(OutputDeviceTest, AFileChosenClearsItsDirectoryOfTheCopiesOfEndedRuns) {
  ScopedTempDir dir;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string ended = ".sysopkit-" + std::to_string(child) + "-1.tmp";
  const std::string live = ".sysopkit-" + std::to_string(getppid()) + "-1.tmp";
  WriteFileBytes(ended, "part of a search\r\n", 0600);
  WriteFileBytes(live, "being written\r\n", 0600);
  OutputDevice device;
  ChooseOutputDevice(device, "found.txt");
  CloseOutput(device);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{live, "found.txt"}));
}

TEST(OutputDeviceTest, FileIsEmptiedByTheChoiceAndByEverySearch) {
  ScopedTempDir dir;
  WriteFileBytes("found.txt", "older lines\r\n");
  OutputDevice device;
  ChooseOutputDevice(device, "found.txt");
  EXPECT_FALSE(device.ScreenOnly);
  // Nothing was written since the choice, so this close leaves an empty file: the older lines are
  // gone before any search runs.
  CloseOutput(device);
  EXPECT_EQ(ReadFileBytes("found.txt"), "");

  OpenOutput(device);
  WriteOutput(device, "first search");
  CloseOutput(device);
  OpenOutput(device);
  WriteOutput(device, "second search");
  // An empty line still writes its CR LF, hence the two line ends at the close of the expected
  // bytes below.
  WriteOutput(device, "");
  // Until the output is closed the file holds the last search's lines.
  EXPECT_EQ(ReadFileBytes("found.txt"), "first search\r\n");
  CloseOutput(device);
  EXPECT_EQ(ReadFileBytes("found.txt"), "second search\r\n\r\n");
  // A working copy left behind by either search would show up as a second name here.
  EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"found.txt"});

  // The screen alone: the file keeps the last search's lines.
  ChooseOutputDevice(device, "SCRN");
  EXPECT_TRUE(device.ScreenOnly);
  EXPECT_EQ(device.DeviceName, "SCRN");
  // Callers may open and close a screen-only device like any other; the pair must not touch the
  // file chosen earlier.
  OpenOutput(device);
  CloseOutput(device);
  EXPECT_EQ(ReadFileBytes("found.txt"), "second search\r\n\r\n");
}

// A cut after any call of the choice of a file and a search into it leaves
// the file as it was, emptied by the choice, or with the search's lines
// whole; and the search's file is on disk when it is closed.
TEST(OutputDeviceTest, EveryPowerCutLeavesTheFileOldEmptiedOrWithTheWholeSearch) {
  ScopedTempDir dir;
  const std::string old_lines = "older lines\r\n";
  const std::string found = "first found\r\nsecond found\r\n";
  WriteFileBytes("found.txt", old_lines);
  const PowerCutRun run = RecordPowerCut(".", [] {
    OutputDevice device;
    ChooseOutputDevice(device, "found.txt");
    CloseOutput(device);
    OpenOutput(device);
    WriteOutput(device, "first found");
    WriteOutput(device, "second found");
    CloseOutput(device);
    return 0;
  });
  ASSERT_EQ(ReadFileBytes("found.txt"), found);
  EXPECT_EQ(FirstBrokenState(run,
                             [&](const FileImage& disk) {
                               const auto file = disk.find("found.txt");
                               if (file != disk.end() && file->second.empty()) return std::string();
                               return OldOrNew(disk, "found.txt", old_lines, found);
                             }),
            "");
  EXPECT_EQ(ChangesNotDurable(run), "");
}

// A search that does not end (Ctrl-Break, a failure: the device goes out of
// scope on the way out) leaves the file as it was and no copy beside it.
TEST(OutputDeviceTest, AnUnfinishedSearchLeavesTheFileWhole) {
  ScopedTempDir dir;
  WriteFileBytes("found.txt", "last search\r\n");
  {
    OutputDevice device;
    // The fields are set by hand because ChooseOutputDevice would empty the file, leaving no
    // earlier lines to preserve.
    device.ScreenOnly = false;
    device.binding = "found.txt";
    OpenOutput(device);
    // Each line is 38 characters and CR LF, so 20000 of them make 800,000 bytes: a large output
    // must be dropped, not just a few lines.
    for (int i = 0; i < 20000; ++i) WriteOutput(device, "a line of the search that is cut short");
  }
  EXPECT_EQ(ReadFileBytes("found.txt"), "last search\r\n");
  EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"found.txt"});
}

TEST(OutputDeviceTest, AFullDiskFailsWith101AndLeavesTheFileWhole) {
  ScopedTempDir dir;
  WriteFileBytes("found.txt", "last search\r\n");
  SysCalls calls = HostSysCalls();
  calls.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  OutputDevice device;
  device.ScreenOnly = false;
  device.binding = "found.txt";
  OpenOutput(device);
  {
    ScopedSysCalls full(calls);
    EXPECT_EQ(DosCodeOf([&] {
                WriteOutput(device, "found");
                CloseOutput(device);
              }),
              101);
  }
  EXPECT_FALSE(device.OutFile.active());
  EXPECT_EQ(ReadFileBytes("found.txt"), "last search\r\n");
  EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"found.txt"});
}

TEST(OutputDeviceTest, AFileOfAnyOtherCaseOfScrnIsCreated) {
  ScopedTempDir dir;
  OutputDevice device;
  ChooseOutputDevice(device, "Scrn");
  // The choice alone must create the file, as no search follows; its name keeps the case of the
  // answer.
  CloseOutput(device);
  EXPECT_TRUE(FileExists("Scrn"));
  EXPECT_FALSE(device.ScreenOnly);
}

TEST(OutputDeviceTest, PrinterGetsEachSearchsLines) {
  ScopedTempDir dir;
  const std::string printer = dir.path + "/printer.out";
  // Directs printer output to an ordinary file whose bytes can be read back.
  ScopedEnv lpt("SYSOPKIT_LPT1", printer.c_str());
  for (const char* answer : {"LPT1", "lpt1"}) {
    OutputDevice device;
    ChooseOutputDevice(device, answer);
    // Either spelling is bound under the capital name.
    EXPECT_EQ(device.binding, "LPT1");
    CloseOutput(device);
    OpenOutput(device);
    WriteOutput(device, answer);
    CloseOutput(device);
  }
  // Unlike a named file, the printer is not emptied by a new choice or search: the second round's
  // line follows the first's.
  EXPECT_EQ(ReadFileBytes(printer), "LPT1\r\nlpt1\r\n");
  EXPECT_FALSE(FileExists("LPT1"));
}

// Nothing but a regular file is created or emptied: the choice fails with 5
// and leaves what has the name as it was, without waiting on a FIFO.
TEST(OutputDeviceTest, AllButARegularFileIsRefused) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("found.fifo", 0600), 0);
  ASSERT_EQ(mkdir("found.dir", 0700), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "found.sock");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const char* name : {"found.fifo", "found.dir", "found.sock", "/dev/null"}) {
    OutputDevice device;
    EXPECT_EQ(DosCodeOf([&] { ChooseOutputDevice(device, name); }), 5) << name;
    EXPECT_FALSE(device.OutFile.active()) << name;
  }
  EXPECT_EQ(DirectoryNames("."),
            (std::vector<std::string>{"found.dir", "found.fifo", "found.sock"}));
  struct stat st {};
  ASSERT_EQ(stat("found.fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  close(sock);
}

// The log is never the output file, by any of its names; another file is.
TEST(OutputDeviceTest, TheLogItselfIsRefused) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("logs", 0700), 0);
  WriteFileBytes("logs/bbs.log", "the log\r\n");
  ASSERT_EQ(symlink("logs/bbs.log", "link.log"), 0);
  ASSERT_EQ(link("logs/bbs.log", "hard.log"), 0);
  for (const char* name :
       {"logs/bbs.log", "LOGS\\BBS.LOG", "link.log", "hard.log", "./logs/../logs/bbs.log"}) {
    OutputDevice device;
    device.LogName = "logs/bbs.log";
    EXPECT_EQ(DosCodeOf([&] { ChooseOutputDevice(device, name); }), 5) << name;
    EXPECT_FALSE(device.OutFile.active()) << name;
  }
  EXPECT_EQ(ReadFileBytes("logs/bbs.log"), "the log\r\n");
  OutputDevice device;
  device.LogName = "logs/bbs.log";
  ChooseOutputDevice(device, "logs/found.txt");
  CloseOutput(device);
  EXPECT_TRUE(FileExists("logs/found.txt"));
}

TEST(OutputDeviceTest, FileInAMissingDirectoryFailsWith3) {
  ScopedTempDir dir;
  OutputDevice device;
  // The missing part is the directory, so the number is 3 (path not found) and not 2 (file not
  // found).
  EXPECT_EQ(DosCodeOf([&] { ChooseOutputDevice(device, "nodir/found.txt"); }), 3);
}

}  // namespace
}  // namespace sysopkit
