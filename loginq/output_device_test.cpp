#include "loginq/output_device.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/test_dir.h"

namespace sysopkit {
namespace {

TEST(OutputDeviceTest, AnswerIsComparedWholeWithItsCase) {
  struct {
    const char* answer;
    DeviceKind kind;
  } const cases[] = {
      {"SCRN", DeviceKind::kScreen},       {"scrn", DeviceKind::kScreen},
      {"Scrn", DeviceKind::kFile},         {"sCRN", DeviceKind::kFile},
      {"SCRN ", DeviceKind::kFile},        {" SCRN", DeviceKind::kFile},
      {"LPT1", DeviceKind::kPrinter},      {"lpt1", DeviceKind::kPrinter},
      {"Lpt1", DeviceKind::kFile},         {"LPT1:", DeviceKind::kFile},
      {"", DeviceKind::kStandardOutput},   {"found.txt", DeviceKind::kFile},
      {"\\BBS\\FOUND.TXT", DeviceKind::kFile},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceKindOf(c.answer), c.kind) << '"' << c.answer << '"';
}

TEST(OutputDeviceTest, FileIsEmptiedByTheChoiceAndByEverySearch) {
  ScopedTempDir dir;
  WriteFileBytes("found.txt", "older lines\r\n");
  OutputDevice device;
  ChooseOutputDevice(device, "found.txt");
  EXPECT_FALSE(device.ScreenOnly);
  CloseOutput(device);
  EXPECT_EQ(ReadFileBytes("found.txt"), "");

  OpenOutput(device);
  WriteOutput(device, "first search");
  CloseOutput(device);
  OpenOutput(device);
  WriteOutput(device, "second search");
  WriteOutput(device, "");
  CloseOutput(device);
  EXPECT_EQ(ReadFileBytes("found.txt"), "second search\r\n\r\n");

  // The screen alone: the file keeps the last search's lines.
  ChooseOutputDevice(device, "SCRN");
  EXPECT_TRUE(device.ScreenOnly);
  EXPECT_EQ(device.DeviceName, "SCRN");
  OpenOutput(device);
  CloseOutput(device);
  EXPECT_EQ(ReadFileBytes("found.txt"), "second search\r\n\r\n");
}

TEST(OutputDeviceTest, AFileOfAnyOtherCaseOfScrnIsCreated) {
  ScopedTempDir dir;
  OutputDevice device;
  ChooseOutputDevice(device, "Scrn");
  CloseOutput(device);
  EXPECT_TRUE(FileExists("Scrn"));
  EXPECT_FALSE(device.ScreenOnly);
}

TEST(OutputDeviceTest, PrinterGetsEachSearchsLines) {
  ScopedTempDir dir;
  const std::string printer = dir.path + "/printer.out";
  ScopedEnv lpt("SYSOPKIT_LPT1", printer.c_str());
  for (const char* answer : {"LPT1", "lpt1"}) {
    OutputDevice device;
    ChooseOutputDevice(device, answer);
    EXPECT_EQ(device.binding, "LPT1");
    CloseOutput(device);
    OpenOutput(device);
    WriteOutput(device, answer);
    CloseOutput(device);
  }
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
    EXPECT_EQ(device.OutFile.mode, FileMode::kClosed) << name;
  }
  struct stat st {};
  ASSERT_EQ(stat("found.fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  close(sock);
}

TEST(OutputDeviceTest, FileInAMissingDirectoryFailsWith3) {
  ScopedTempDir dir;
  OutputDevice device;
  EXPECT_EQ(DosCodeOf([&] { ChooseOutputDevice(device, "nodir/found.txt"); }), 3);
}

}  // namespace
}  // namespace sysopkit
