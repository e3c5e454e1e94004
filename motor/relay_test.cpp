/*
 * Drives the relay setting from text to effect: the parsing tests check which kind, path and words
 * a text gives, and the later ones switch real targets. Those targets are files in a scratch
 * directory, the terminal side of a pty and small shell scripts, so no relay hardware is needed.
 * SwitchError turns a raised DosError into a value, which lets a test check its code, operation,
 * file and reason. Each test that touches files begins with a ScopedTempDir, and the relative
 * names after it are taken inside that directory. A script leaves its arguments in the file
 * "words" there, which is how a test sees what the command was given.
 */
#include "motor/relay.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dos_error.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

// The DosError that switching the relay of setting raises; code -1 when it
// raises none.
DosError SwitchError(const char* setting, bool on) {
  // The call goes through RunRelaySwitch, so a setting that does not parse is caught here as well
  // as a switch that fails. An exception of another type passes through and fails the test.
  try {
    RunRelaySwitch(setting, on);
  } catch (const DosError& error) {
    return error;
  }
  return DosError(-1, "", "", "");
}

// A stand-in relay command: a shell script that writes the words it gets,
// one a line, to the file "words" and ends with exit_code.
void WriteRelayScript(const std::string& path, int exit_code, unsigned mode = 0755) {
  // printf repeats its format for each argument, so the arguments 17 and 1 give the lines "17" and
  // "1". The redirection truncates "words", so it holds the last run's arguments only, and its
  // relative name puts it in the directory the script is started in.
  WriteFileBytes(path,
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > words\nexit " + std::to_string(exit_code) + "\n",
                 mode);
}

// A serial text is cut at its first and its last ":", so the by-path device keeps the colons
// between them. A file text is cut at the first only: "file:/odd:name:rts" keeps ":rts" as part of
// its path.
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
      {"cmd:gpioset", RelayKind::kCommand, ""},
  };
  for (const auto& c : cases) {
    std::optional<RelaySetting> setting = ParseRelaySetting(c.text);
    ASSERT_TRUE(setting.has_value()) << c.text;
    EXPECT_EQ(setting->kind, c.kind) << c.text;
    // For a command the path stays empty, since its program goes into words.
    EXPECT_EQ(setting->path, c.path) << c.text;
  }
}

// The serial texts fail at different steps: "serial:rts" has no second ":", "serial::rts" has an
// empty device, and "rts " with its blank is not the line RTS. Blanks are not trimmed from the
// scheme either, so " file:/x" is refused.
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
                               " file:/x",
                               "cmd:",
                               "cmd:   ",
                               "cmd",
                               "command:gpioset"};
  for (const char* text : texts) EXPECT_FALSE(ParseRelaySetting(text).has_value()) << text;
}

// The command's words, split at runs of blanks with no quoting.
TEST(ParseRelaySetting, SplitsACommandIntoItsWords) {
  // Quotes are ordinary bytes here, so 'a b' becomes the two words 'a and b'. The ":" in x=1:2
  // stays because only the first ":" of the text ends the scheme.
  struct {
    const char* text;
    std::vector<std::string> words;
  } const cases[] = {
      {"cmd:relay17", {"relay17"}},
      {"CMD:/usr/local/bin/relay 17", {"/usr/local/bin/relay", "17"}},
      {"Cmd:  gpio-relay   gpiochip0  17 ", {"gpio-relay", "gpiochip0", "17"}},
      {"cmd:relay 'a b' x=1:2", {"relay", "'a", "b'", "x=1:2"}},
  };
  for (const auto& c : cases) {
    std::optional<RelaySetting> setting = ParseRelaySetting(c.text);
    ASSERT_TRUE(setting.has_value()) << c.text;
    EXPECT_EQ(setting->kind, RelayKind::kCommand) << c.text;
    EXPECT_EQ(setting->words, c.words) << c.text;
  }
}

TEST(FileRelay, WritesOneOrZero) {
  ScopedTempDir dir;
  // The old content is longer than the two bytes a switch writes, so any of it left behind would
  // show in the first comparison.
  WriteFileBytes("value", "earlier longer content\n");
  const RelaySetting relay{.kind = RelayKind::kFile, .path = dir.path + "/value"};
  struct {
    bool on;
    const char* content;
  } const steps[] = {{true, "1\n"}, {true, "1\n"}, {false, "0\n"}, {false, "0\n"}, {true, "1\n"}};
  // Repeating a state must write the same two bytes again, neither toggling the value nor
  // appending to it.
  for (const auto& step : steps) {
    SwitchRelay(relay, step.on);
    EXPECT_EQ(ReadFileBytes("value"), step.content) << "on " << step.on;
  }
}

// The two codes tell a missing file (2) from a missing directory (3), and a switch must create
// neither path.
TEST(FileRelay, AMissingFileIsNotCreated) {
  ScopedTempDir dir;
  struct {
    const char* path;
    int code;
  } const cases[] = {{"missing", kErrFileNotFound}, {"nodir/value", kErrPathNotFound}};
  for (const auto& c : cases) {
    try {
      SwitchRelay({.kind = RelayKind::kFile, .path = c.path}, true);
      // Reached only when the switch raises nothing; without it such a case would skip both checks
      // in the handler and pass them by.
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
  // Any DosError will do here; the exact codes are checked in the SwitchRelay test below.
  EXPECT_THROW(SwitchRelay({.kind = RelayKind::kSerialRts, .path = "plain"}, true), DosError);
  EXPECT_THROW(SwitchRelay({.kind = RelayKind::kSerialDtr, .path = "missing"}, false), DosError);
  EXPECT_EQ(ReadFileBytes("plain"), "");
}

// A pty takes termios but has no modem-control lines: the switch clears
// HUPCL and then fails on the line, with error 5.
TEST(SerialRelay, ClearsHupclAndRefusesALineThePortLacks) {
  PtyPair pty;
  char name[256];
  // The switch opens the terminal by name, while the test keeps its own descriptor. Both reach the
  // same terminal, so its modes can be read back through pty.slave afterwards.
  ASSERT_EQ(ttyname_r(pty.slave, name, sizeof name), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(pty.slave, &modes), 0);
  // HUPCL is set first, so that finding it clear later proves that the switch cleared it.
  modes.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &modes), 0);

  // Either outcome is accepted: a refusal must carry error 5 and name RTS, and a success must
  // leave RTS raised.
  bool switched = true;
  try {
    SwitchRelay({.kind = RelayKind::kSerialRts, .path = name}, true);
  } catch (const DosError& error) {
    switched = false;
    EXPECT_EQ(error.code, kErrAccessDenied);
    EXPECT_EQ(error.file, name);
    EXPECT_NE(error.operation.find("RTS"), std::string::npos) << error.operation;
  }
  ASSERT_EQ(tcgetattr(pty.slave, &modes), 0);
  // This holds in both outcomes, because SwitchSerialLine clears HUPCL before it touches the line.
  EXPECT_EQ(modes.c_cflag & HUPCL, 0u);
  if (switched) {
    int lines = 0;
    ASSERT_EQ(ioctl(pty.slave, TIOCMGET, &lines), 0);
    EXPECT_NE(lines & TIOCM_RTS, 0);
  }
}

// Every relay that cannot be switched raises the DOS number of what failed;
// a read-only device or file is refused by its mode bits, also for root.
TEST(SwitchRelay, AFailureRaisesTheDosNumberOfWhatFailed) {
  ScopedTempDir dir;
  WriteFileBytes("plain", "");
  WriteFileBytes("locked", "0\n", 0444);
  PtyPair pty;
  char tty[256];
  ASSERT_EQ(ttyname_r(pty.slave, tty, sizeof tty), 0);
  // Removing the write bits makes the mode check refuse the terminal before it is opened. The
  // descriptor already held in pty is not affected.
  ASSERT_EQ(chmod(tty, 0400), 0);
  struct {
    RelayKind kind;
    std::string path;
    int code;
  } const cases[] = {
      {RelayKind::kFile, "missing", kErrFileNotFound},
      {RelayKind::kFile, "nodir/value", kErrPathNotFound},
      {RelayKind::kFile, "locked", kErrAccessDenied},
      {RelayKind::kFile, ".", kErrAccessDenied},
      {RelayKind::kSerialRts, "missing", kErrFileNotFound},
      {RelayKind::kSerialDtr, "/nonexistent/ttyS9", kErrPathNotFound},
      {RelayKind::kSerialDtr, "plain", kErrAccessDenied},
      {RelayKind::kSerialRts, tty, kErrAccessDenied},
  };
  for (const auto& c : cases) {
    // Opening the relay must fail with the same code as closing it.
    for (bool on : {true, false}) {
      EXPECT_EQ(DosCodeOf([&] { SwitchRelay({.kind = c.kind, .path = c.path}, on); }), c.code)
          << c.path << " on " << on;
    }
  }
  // A refused switch must leave the contents as they were, also where the write was refused by the
  // mode bits.
  EXPECT_EQ(ReadFileBytes("locked"), "0\n");
  EXPECT_EQ(ReadFileBytes("plain"), "");
  EXPECT_FALSE(FileExists("missing"));
}

// The command gets its words as they are and "1" to close, "0" to open.
TEST(CommandRelay, PassesTheWordsAndOneOrZero) {
  ScopedTempDir dir;
  WriteRelayScript("relay.sh", 0);
  // The double blanks and the quotes check the splitting all the way to the program: it must
  // receive gpiochip0, 17=, 'two and words', then the state.
  const std::string setting = "cmd:" + dir.path + "/relay.sh gpiochip0  17=  'two words'";
  struct {
    bool on;
    const char* words;
  } const steps[] = {{true, "gpiochip0\n17=\n'two\nwords'\n1\n"},
                     {false, "gpiochip0\n17=\n'two\nwords'\n0\n"}};
  for (const auto& step : steps) {
    EXPECT_EQ(SwitchError(setting.c_str(), step.on).code, -1) << step.on;
    EXPECT_EQ(ReadFileBytes("words"), step.words) << step.on;
  }
  // A name without "/" is looked for in PATH, a name with one used as it is.
  ScopedEnv path("PATH", (dir.path + ":/usr/bin:/bin").c_str());
  EXPECT_EQ(SwitchError("cmd:relay.sh x", true).code, -1);
  EXPECT_EQ(ReadFileBytes("words"), "x\n1\n");
  // With no words of its own, the command receives the state as its single argument.
  EXPECT_EQ(SwitchError("cmd:./relay.sh", false).code, -1);
  EXPECT_EQ(ReadFileBytes("words"), "0\n");
}

// A command that fails or cannot start is a relay that was not switched.
TEST(CommandRelay, AFailureRaisesTheDosNumberOfWhatFailed) {
  ScopedTempDir dir;
  WriteRelayScript("fails.sh", 1);
  WriteRelayScript("busy.sh", 3);
  WriteRelayScript("unrunnable.sh", 0, 0644);
  // The execute bit is set, but the content is neither a binary nor a script with a "#!" line, so
  // the system cannot start it.
  WriteFileBytes("text", "no program\n", 0755);
  struct {
    const char* setting;
    int code;
    const char* file;
    const char* reason;
  } const cases[] = {
      {"cmd:./fails.sh", kErrDeviceWriteFault, "./fails.sh", "exit code 1"},
      {"cmd:./busy.sh 17", kErrDeviceWriteFault, "./busy.sh", "exit code 3"},
      {"cmd:sysopkit-no-such-relay-program 17", kErrFileNotFound,
       "sysopkit-no-such-relay-program", ""},
      {"cmd:./missing.sh", kErrFileNotFound, "./missing.sh", ""},
      {"cmd:./nodir/relay.sh", kErrPathNotFound, "./nodir/relay.sh", ""},
      {"cmd:./unrunnable.sh", kErrAccessDenied, "./unrunnable.sh", ""},
      {"cmd:./text", kErrAccessDenied, "./text", ""},
      {"cmd:.", kErrAccessDenied, ".", ""},
  };
  // The order matters for the last check: busy.sh is the last command that starts, so its 17 and 1
  // are what remains in "words".
  for (const auto& c : cases) {
    DosError error = SwitchError(c.setting, true);
    EXPECT_EQ(error.code, c.code) << c.setting;
    EXPECT_EQ(error.operation, "run") << c.setting;
    EXPECT_EQ(error.file, c.file) << c.setting;
    // An empty expected reason is found in any string, so this checks the text only for the two
    // exit codes.
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
  }
  // The failing scripts ran and got their words.
  EXPECT_EQ(ReadFileBytes("words"), "17\n1\n");
}

TEST(RunRelaySwitch, WithoutASettingDoesNothing) {
  ScopedTempDir dir;
  // The cast gives both elements the type const char*; with a bare nullptr the type of the list
  // could not be deduced.
  for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(RunRelaySwitch(setting, true), 0);
    EXPECT_EQ(RunRelaySwitch(setting, false), 0);
  }
  // The scratch directory stays empty, so neither call left a file behind.
  EXPECT_TRUE(DirectoryNames().empty());
}

TEST(RunRelaySwitch, SwitchesTheRelayOfTheSetting) {
  ScopedTempDir dir;
  // Starting from "0" makes the first switch visible, and the second must undo it with the scheme
  // in capitals.
  WriteFileBytes("value", "0\n");
  EXPECT_EQ(RunRelaySwitch("file:value", true), 0);
  EXPECT_EQ(ReadFileBytes("value"), "1\n");
  EXPECT_EQ(RunRelaySwitch("FILE:value", false), 0);
  EXPECT_EQ(ReadFileBytes("value"), "0\n");
}

// A setting that names no relay is a relay that cannot be switched: error 2,
// naming the setting and the forms it may take.
TEST(RunRelaySwitch, ASettingThatNamesNoRelayIsError2) {
  // These fail for different reasons: an unknown scheme, no line after the device, no words, and
  // no ":" at all. The last also holds control bytes, which must appear unchanged in the error's
  // file.
  for (const char* setting : {"gpio:17", "serial:/dev/ttyS0", "cmd:", "gp\x1b]0;x\aio"}) {
    DosError error = SwitchError(setting, true);
    EXPECT_EQ(error.code, kErrFileNotFound) << setting;
    EXPECT_EQ(error.file, std::string("SYSOPKIT_RELAY=\"") + setting + "\"");
    EXPECT_NE(error.reason.find("cmd:PROGRAM WORDS"), std::string::npos) << error.reason;
  }
}

}  // namespace
}  // namespace sysopkit
