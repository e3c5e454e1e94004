#include "motor/relay.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/dos_error.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

// What RunRelaySwitch writes to its error stream, and its exit code.
struct SwitchOutcome {
  int code;
  std::string err;
};

SwitchOutcome RunSwitch(const char* setting, bool on) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  int code = RunRelaySwitch("motoron", setting, on, err);
  std::fclose(err);
  SwitchOutcome outcome{code, std::string(text, size)};
  std::free(text);
  return outcome;
}

// One line, ended by a line end.
bool IsOneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

TEST(ParseRelaySetting, ReadsTheForms) {
  struct {
    const char* text;
    RelayKind kind;
    const char* path;
  } const cases[] = {
      {"serial:/dev/ttyS0:rts", RelayKind::kSerialRts, "/dev/ttyS0"},
      {"serial:/dev/ttyUSB1:dtr", RelayKind::kSerialDtr, "/dev/ttyUSB1"},
      {"SERIAL:/dev/ttyS1:DTR", RelayKind::kSerialDtr, "/dev/ttyS1"},
      {"serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:Rts", RelayKind::kSerialRts,
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"},
      {"serial:ttyS0:rts", RelayKind::kSerialRts, "ttyS0"},
      {"file:/sys/class/gpio/gpio17/value", RelayKind::kFile, "/sys/class/gpio/gpio17/value"},
      {"File:relay flag", RelayKind::kFile, "relay flag"},
      {"file:/odd:name:rts", RelayKind::kFile, "/odd:name:rts"},
  };
  for (const auto& c : cases) {
    std::optional<RelaySetting> setting = ParseRelaySetting(c.text);
    ASSERT_TRUE(setting.has_value()) << c.text;
    EXPECT_EQ(setting->kind, c.kind) << c.text;
    EXPECT_EQ(setting->path, c.path) << c.text;
  }
}

TEST(ParseRelaySetting, RefusesFormsThatNameNoRelay) {
  const char* const texts[] = {"",
                               "serial",
                               "serial:",
                               "serial:/dev/ttyS0",
                               "serial:/dev/ttyS0:",
                               "serial:/dev/ttyS0:cts",
                               "serial:/dev/ttyS0:rts ",
                               "serial::rts",
                               "serial:rts",
                               "file:",
                               "file",
                               "gpio:17",
                               "/dev/ttyS0",
                               " file:/x"};
  for (const char* text : texts) EXPECT_FALSE(ParseRelaySetting(text).has_value()) << text;
}

TEST(FileRelay, WritesOneOrZero) {
  ScopedTempDir dir;
  WriteFileBytes("value", "earlier longer content\n");
  const RelaySetting relay{RelayKind::kFile, dir.path + "/value"};
  struct {
    bool on;
    const char* content;
  } const steps[] = {{true, "1\n"}, {true, "1\n"}, {false, "0\n"}, {false, "0\n"}, {true, "1\n"}};
  for (const auto& step : steps) {
    SwitchRelay(relay, step.on);
    EXPECT_EQ(ReadFileBytes("value"), step.content) << "on " << step.on;
  }
}

TEST(FileRelay, AMissingFileIsNotCreated) {
  ScopedTempDir dir;
  struct {
    const char* path;
    int code;
  } const cases[] = {{"missing", kErrFileNotFound}, {"nodir/value", kErrPathNotFound}};
  for (const auto& c : cases) {
    try {
      SwitchRelay({RelayKind::kFile, c.path}, true);
      ADD_FAILURE() << c.path << " raised nothing";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, c.code) << c.path;
      EXPECT_EQ(error.file, c.path);
    }
    EXPECT_FALSE(FileExists(c.path)) << c.path;
  }
}

TEST(SerialRelay, RefusesAFileThatIsNoSerialPort) {
  ScopedTempDir dir;
  WriteFileBytes("plain", "");
  EXPECT_THROW(SwitchRelay({RelayKind::kSerialRts, "plain"}, true), DosError);
  EXPECT_THROW(SwitchRelay({RelayKind::kSerialDtr, "missing"}, false), DosError);
  EXPECT_EQ(ReadFileBytes("plain"), "");
}

// A pty takes termios but has no modem-control lines: the switch clears
// HUPCL and then fails on the line, which the programs report and go on.
TEST(SerialRelay, ClearsHupclAndReportsALineThePortLacks) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  modes.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);

  bool switched = true;
  try {
    SwitchRelay({RelayKind::kSerialRts, name}, true);
  } catch (const DosError& error) {
    switched = false;
    EXPECT_EQ(error.file, name);
    EXPECT_NE(error.operation.find("RTS"), std::string::npos) << error.operation;
  }
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  EXPECT_EQ(modes.c_cflag & HUPCL, 0u);
  if (switched) {
    int lines = 0;
    ASSERT_EQ(ioctl(slave, TIOCMGET, &lines), 0);
    EXPECT_NE(lines & TIOCM_RTS, 0);
  } else {
    SwitchOutcome outcome = RunSwitch(("serial:" + std::string(name) + ":rts").c_str(), true);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(IsOneLine(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find(name), std::string::npos) << outcome.err;
  }
  close(slave);
  close(master);
}

TEST(RunRelaySwitch, EveryFailureIsOneLineAndExitCodeZero) {
  ScopedTempDir dir;
  WriteFileBytes("value", "0\n");
  struct {
    const char* setting;
    bool on;
    bool reported;
    const char* mentions;
  } const cases[] = {
      {nullptr, true, false, ""},
      {"", true, false, ""},
      {"file:value", true, false, ""},
      {"gpio:17", true, true, "gpio:17"},
      {"serial:/dev/ttyS0", false, true, "SYSOPKIT_RELAY"},
      {"file:missing", true, true, "missing"},
      {"serial:/nonexistent/tty:dtr", false, true, "/nonexistent/tty"},
      {"serial:value:dtr", false, true, "value"},
      {"gp\x1b]0;owned\aio", true, true, "\"gp\\x1b]0;owned\\x07io\""},
      {"file:mi\x1b[2J\nssing", true, true, "mi\\x1b[2J\\x0assing"},
  };
  for (const auto& c : cases) {
    const char* shown = c.setting == nullptr ? "(not set)" : c.setting;
    SwitchOutcome outcome = RunSwitch(c.setting, c.on);
    EXPECT_EQ(outcome.code, 0) << shown;
    if (c.reported) {
      EXPECT_TRUE(IsOneLine(outcome.err)) << shown << ": " << outcome.err;
      EXPECT_EQ(outcome.err.rfind("motoron: ", 0), 0u) << outcome.err;
      EXPECT_NE(outcome.err.find(c.mentions), std::string::npos) << outcome.err;
      EXPECT_TRUE(OnlyPrintableLines(outcome.err)) << testing::PrintToString(outcome.err);
    } else {
      EXPECT_EQ(outcome.err, "") << shown;
    }
  }
  EXPECT_EQ(ReadFileBytes("value"), "1\n");
}

}  // namespace
}  // namespace sysopkit
