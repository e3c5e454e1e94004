#include "motor/relay.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/signals/ctrl_break.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// The DosError that switching the relay of setting raises; code -1 when it
// raises none.
DosError SwitchError(const char* setting, bool on, const char* timeout = nullptr) {
  try {
    RunRelaySwitch(setting, on, timeout);
  } catch (const DosError& error) {
    return error;
  }
  return DosError(-1, "", "", "");
}

// A stand-in relay command: a shell script that writes the words it gets,
// one a line, to the file "words" and ends with exit_code.
void WriteRelayScript(const std::string& path, int exit_code, unsigned mode = 0755) {
  WriteFileBytes(
      path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > words\nexit " + std::to_string(exit_code) + "\n",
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
  WriteFileBytes("text", "no program\n", 0755);
  WriteFileBytes("killed.sh", "#!/bin/sh\nkill -KILL $$\n", 0755);
  WriteFileBytes("termed.sh", "#!/bin/sh\nkill -TERM $$\n", 0755);
  WriteRelayScript("exits137.sh", 137);
  struct {
    const char* setting;
    int code;
    const char* file;
    const char* reason;
  } const cases[] = {
      {"cmd:./fails.sh", kErrDeviceWriteFault, "./fails.sh", "exit code 1"},
      {"cmd:./exits137.sh", kErrDeviceWriteFault, "./exits137.sh", "exit code 137"},
      {"cmd:./killed.sh", kErrDeviceWriteFault, "./killed.sh", "ended by signal 9 (KILL)"},
      {"cmd:./termed.sh", kErrDeviceWriteFault, "./termed.sh", "ended by signal 15 (TERM)"},
      {"cmd:./busy.sh 17", kErrDeviceWriteFault, "./busy.sh", "exit code 3"},
      {"cmd:sysopkit-no-such-relay-program 17", kErrFileNotFound, "sysopkit-no-such-relay-program",
       ""},
      {"cmd:./missing.sh", kErrFileNotFound, "./missing.sh", ""},
      {"cmd:./nodir/relay.sh", kErrPathNotFound, "./nodir/relay.sh", ""},
      {"cmd:./unrunnable.sh", kErrAccessDenied, "./unrunnable.sh", ""},
      {"cmd:./text", kErrAccessDenied, "./text", ""},
      {"cmd:.", kErrAccessDenied, ".", ""},
  };
  for (const auto& c : cases) {
    DosError error = SwitchError(c.setting, true);
    EXPECT_EQ(error.code, c.code) << c.setting;
    EXPECT_EQ(error.operation, "run") << c.setting;
    EXPECT_EQ(error.file, c.file) << c.setting;
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
  }
  // The failing scripts ran and got their words.
  EXPECT_EQ(ReadFileBytes("words"), "17\n1\n");
}

// A command that does not end in its time is ended, with what it started,
// and the relay is a device that is not ready (152): nothing of it is left
// to switch the relay later. One that ignores SIGTERM is killed.
TEST(CommandRelay, ACommandThatDoesNotEndInTimeIsEnded) {
  ScopedTempDir dir;
  // Either would write the marker had it gone on past the timeout and the
  // grace after it.
  const std::string waits =
      "echo $$ > pid\n"
      "(sleep 8; echo late > marker) & echo $! > helper\n"
      "sleep 9\n"
      "echo late > marker\n";
  struct {
    const char* name;
    std::string body;
  } const cases[] = {
      {"sleeps", waits},
      {"ignores-term", "trap '' TERM\n" + waits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(c.name, "#!/bin/sh\n" + c.body, 0755);
    const std::string setting = std::string("cmd:./") + c.name;
    // Two seconds, so that a loaded machine starts the command well in time.
    const DosError error = SwitchError(setting.c_str(), true, "2");
    EXPECT_EQ(error.code, kErrDriveNotReady);
    EXPECT_EQ(error.operation, "run");
    EXPECT_EQ(error.file, std::string("./") + c.name);
    EXPECT_EQ(error.reason, "did not end in 2 seconds and was ended");
    for (const char* started : {"pid", "helper"}) {
      const int pid = ProcessIdIn(started);
      ASSERT_GT(pid, 0) << started;
      EXPECT_TRUE(ProcessGone(pid)) << started;
    }
    EXPECT_FALSE(FileExists("marker"));
  }
}

// A command that ends in time keeps what it started in the background (a
// gpioset that holds the line), as the relay-gpioset script needs.
TEST(CommandRelay, WhatACommandLeavesRunningGoesOn) {
  ScopedTempDir dir;
  WriteFileBytes("holds", "#!/bin/sh\nsleep 1000 </dev/null >/dev/null 2>&1 &\necho $! > held\n",
                 0755);
  EXPECT_EQ(SwitchError("cmd:./holds", true).code, -1);
  const int held = ProcessIdIn("held");
  ASSERT_GT(held, 0);
  EXPECT_FALSE(ProcessGone(held));
  kill(held, SIGKILL);
}

// Ctrl-Break or an ending signal while the command runs is passed on to
// it; the switch ends only once the command is over, with CtrlBreak (the
// signal's own action taken first: here a handler that returns).
TEST(CommandRelay, ASignalToUsIsPassedOnToTheCommand) {
  ScopedTempDir dir;
  struct sigaction saved_int {};
  struct sigaction saved_term {};
  sigaction(SIGINT, nullptr, &saved_int);
  InstallBreakHandler();
  static volatile std::sig_atomic_t terms = 0;
  struct sigaction count {};
  count.sa_handler = [](int) { terms = terms + 1; };
  sigemptyset(&count.sa_mask);
  sigaction(SIGTERM, &count, &saved_term);
  ResetBreak();
  struct {
    const char* sig;
    int terms;
  } const cases[] = {{"INT", 0}, {"TERM", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    terms = 0;
    unlink("got");
    const std::string script = std::string("#!/bin/sh\ntrap 'sleep 0.2; echo ") + c.sig +
                               " > got; exit 5' " + c.sig + "\necho $$ > pid\nkill -" + c.sig +
                               " $PPID\nsleep 3 & wait\n";
    WriteFileBytes("relay.sh", script, 0755);
    EXPECT_THROW(RunRelaySwitch("cmd:./relay.sh", true), CtrlBreak);
    EXPECT_EQ(ReadFileBytes("got"), std::string(c.sig) + "\n");
    EXPECT_TRUE(ProcessGone(ProcessIdIn("pid")));
    EXPECT_EQ(terms, c.terms);
    EXPECT_FALSE(BreakPending());
  }
  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);
}

TEST(ParseRelayTimeout, TakesWholeSecondsFromOneToAnHour) {
  struct {
    const char* text;
    std::optional<int> seconds;
  } const cases[] = {
      {nullptr, kRelayTimeoutDefault},
      {"", kRelayTimeoutDefault},
      {"1", 1},
      {"10", 10},
      {"007", 7},
      {"3600", 3600},
      {"0", std::nullopt},
      {"3601", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5", std::nullopt},
      {"5s", std::nullopt},
      {"ten", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRelayTimeout(c.text), c.seconds) << (c.text ? c.text : "(not set)");
  }
}

// A timeout that is no number of seconds is a bad setting, as a relay
// setting that names no relay is: error 2, shown escaped by the report. It
// matters to a command relay only.
TEST(RunRelaySwitch, ATimeoutThatIsNoNumberOfSecondsIsError2) {
  ScopedTempDir dir;
  WriteRelayScript("relay.sh", 0);
  WriteFileBytes("value", "0\n");
  for (const char* timeout : {"0", "ten", "1\x1b[2J"}) {
    try {
      RunRelaySwitch("cmd:./relay.sh", true, timeout);
      ADD_FAILURE() << timeout << " raised nothing";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrFileNotFound) << timeout;
      EXPECT_EQ(error.file, std::string("SYSOPKIT_RELAY_TIMEOUT=\"") + timeout + "\"");
      EXPECT_NE(error.reason.find("1 to 3600"), std::string::npos) << error.reason;
    }
    EXPECT_FALSE(FileExists("words")) << timeout;
    EXPECT_EQ(RunRelaySwitch("file:value", true, timeout), 0) << timeout;
  }
  EXPECT_EQ(RunRelaySwitch("cmd:./relay.sh", true, "2"), 0);
  EXPECT_EQ(ReadFileBytes("words"), "1\n");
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
