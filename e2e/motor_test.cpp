// motoron and motoroff run as built.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kMotoron = ProgramPath("motoron");
const std::string kMotoroff = ProgramPath("motoroff");

ProcessResult RunRelay(const std::string& program, const char* setting,
                       std::vector<std::string> args = {}) {
  RunOptions options{.args = std::move(args)};
  if (setting != nullptr) options.env = {{"SYSOPKIT_RELAY", setting}};
  return RunProcess(program, options);
}

TEST(MotorRun, WithoutASettingDoesNothing) {
  for (const std::string& program : {kMotoron, kMotoroff}) {
    ProcessResult result = RunRelay(program, nullptr, {"any", "words"});
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST(MotorRun, SwitchesAFileRelay) {
  ScopedTempDir dir;
  WriteFileBytes("value", "0\n");
  std::string setting = "file:" + dir.path + "/value";
  struct {
    const std::string& program;
    const char* content;
  } const steps[] = {{kMotoron, "1\n"}, {kMotoron, "1\n"}, {kMotoroff, "0\n"}, {kMotoroff, "0\n"}};
  for (const auto& step : steps) {
    ProcessResult result = RunRelay(step.program, setting.c_str(), {"ignored"});
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "") << step.program;
    EXPECT_EQ(ReadFileBytes("value"), step.content) << step.program;
  }
}

// The name of the program at path, as its messages begin.
std::string NameOf(const std::string& program) { return program.substr(program.rfind('/') + 1); }

// A relay that cannot be switched is the run-time error with the DOS number
// of what failed: the report on the standard output, one line on the
// standard error, the number as exit code.
void ExpectRuntimeError(const ProcessResult& result, const std::string& program, int code,
                        const std::string& context) {
  char report[40];
  std::snprintf(report, sizeof report, "Runtime error %03d at 0000:0000.\n", code);
  EXPECT_EQ(result.exit_code, code) << context << "\n" << Describe(result);
  EXPECT_EQ(result.out, report) << context;
  ASSERT_FALSE(result.err.empty()) << context;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.err.rfind(NameOf(program) + ": ", 0), 0u) << result.err;
}

TEST(MotorRun, ARelayThatCannotBeSwitchedIsTheRuntimeErrorOfWhatFailed) {
  ScopedTempDir dir;
  WriteFileBytes("locked", "0\n", 0444);
  const std::string locked = "file:" + dir.path + "/locked";
  struct {
    const char* setting;
    int code;
  } const cases[] = {
      {"cassette", 2},
      {"serial:/dev/ttyS0:cts", 2},
      {"file:/nonexistent/value", 3},
      {"serial:/nonexistent/ttyS9:rts", 3},
      {"file:missing", 2},
      {locked.c_str(), 5},
  };
  for (const std::string& program : {kMotoron, kMotoroff}) {
    for (const auto& c : cases) {
      ExpectRuntimeError(RunRelay(program, c.setting), program, c.code, c.setting);
    }
  }
  EXPECT_EQ(ReadFileBytes("locked"), "0\n");
}

// A stand-in relay command in the current directory: writes the words it
// gets, one a line, to "words", says so on its standard output, and ends
// with exit_code.
void WriteRelayCommand(const std::string& name, int exit_code) {
  WriteFileBytes(name,
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > words\necho switched\nexit " +
                     std::to_string(exit_code) + "\n",
                 0755);
}

TEST(MotorRun, SwitchesACommandRelay) {
  ScopedTempDir dir;
  WriteRelayCommand("relay", 0);
  const std::string setting = "cmd:" + dir.path + "/relay gpiochip0 17";
  struct {
    const std::string& program;
    const char* words;
  } const steps[] = {{kMotoron, "gpiochip0\n17\n1\n"}, {kMotoroff, "gpiochip0\n17\n0\n"}};
  for (const auto& step : steps) {
    RunOptions options{.args = {"ignored"}, .cwd = dir.path, .env = {{"SYSOPKIT_RELAY", setting}}};
    ProcessResult result = RunProcess(step.program, options);
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    // What the command writes goes to the standard error, never the output.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "switched\n") << step.program;
    EXPECT_EQ(ReadFileBytes("words"), step.words) << step.program;
  }
}

// A command that fails is a device write fault, after what it said itself;
// one that cannot be started is the error of what is missing or refused.
TEST(MotorRun, ACommandRelayThatFailsIsTheRuntimeError) {
  ScopedTempDir dir;
  WriteRelayCommand("fails", 1);
  WriteFileBytes("unrunnable", "#!/bin/sh\n", 0644);
  for (const std::string& program : {kMotoron, kMotoroff}) {
    const RunOptions options{.cwd = dir.path, .env = {{"SYSOPKIT_RELAY", "cmd:./fails x"}}};
    ProcessResult result = RunProcess(program, options);
    EXPECT_EQ(result.exit_code, 160) << Describe(result);
    EXPECT_EQ(result.out, "Runtime error 160 at 0000:0000.\n");
    EXPECT_EQ(result.err, "switched\n" + NameOf(program) + ": run ./fails: exit code 1\n");

    struct {
      const char* setting;
      int code;
    } const cases[] = {{"cmd:sysopkit-no-such-relay-command 17", 2},
                       {"cmd:./nodir/relay", 3},
                       {"cmd:./unrunnable", 5}};
    for (const auto& c : cases) {
      const RunOptions start{.cwd = dir.path, .env = {{"SYSOPKIT_RELAY", c.setting}}};
      ExpectRuntimeError(RunProcess(program, start), program, c.code, c.setting);
    }
  }
}

// A command that does not end in SYSOPKIT_RELAY_TIMEOUT seconds is ended,
// with what it started, and the run ends with error 152 (not ready).
TEST(MotorRun, ACommandRelayThatDoesNotEndInTimeIsEnded) {
  ScopedTempDir dir;
  WriteFileBytes("hangs",
                 "#!/bin/sh\necho $$ > pid\n(sleep 8; echo late > marker) & echo $! > helper\n"
                 "sleep 9\necho late > marker\n",
                 0755);
  for (const std::string& program : {kMotoron, kMotoroff}) {
    unlink("pid");
    unlink("helper");
    // Two seconds, so that a loaded machine starts the command well in time.
    const RunOptions options{
        .cwd = dir.path,
        .env = {{"SYSOPKIT_RELAY", "cmd:./hangs"}, {"SYSOPKIT_RELAY_TIMEOUT", "2"}}};
    ProcessResult result = RunProcess(program, options);
    EXPECT_EQ(result.exit_code, 152) << Describe(result);
    EXPECT_EQ(result.out, "Runtime error 152 at 0000:0000.\n");
    EXPECT_EQ(result.err,
              NameOf(program) + ": run ./hangs: did not end in 2 seconds and was ended\n");
    for (const char* started : {"pid", "helper"}) {
      const int pid = ProcessIdIn(started);
      ASSERT_GT(pid, 0) << started;
      EXPECT_TRUE(ProcessGone(pid)) << program << " " << started;
    }
    EXPECT_FALSE(FileExists("marker")) << program;
  }
  // A timeout that is no number of seconds is a bad setting, error 2.
  const RunOptions bad{.cwd = dir.path,
                       .env = {{"SYSOPKIT_RELAY", "cmd:./hangs"}, {"SYSOPKIT_RELAY_TIMEOUT", "0"}}};
  ProcessResult result = RunProcess(kMotoron, bad);
  ExpectRuntimeError(result, kMotoron, 2, "timeout 0");
  EXPECT_NE(result.err.find("SYSOPKIT_RELAY_TIMEOUT=\"0\""), std::string::npos) << result.err;
}

// A relay command that answers the signal it is passed on in its own time,
// and says it got it: the one that ends motoron or motoroff (SIGTERM,
// SIGHUP), or Ctrl-C typed on the terminal, which reaches only them now
// that the command runs in a group of its own.
void WriteSignalledCommand(const std::string& name, const char* sig) {
  WriteFileBytes(name,
                 std::string("#!/bin/sh\ntrap 'sleep 0.3; echo ") + sig + " > got; exit 0' " + sig +
                     "\necho $$ > pid\necho started >&2\nsleep 30 & wait\n",
                 0755);
}

// The command is ended and waited for before the program ends as the
// signal says: by SIGTERM or SIGHUP itself, or 255 after Ctrl-C.
TEST(MotorRun, AnEndingSignalEndsTheCommandFirst) {
  ScopedTempDir dir;
  struct {
    int signal;  // sent to the program alone; 0: Ctrl-C typed
    const char* name;
  } const cases[] = {{SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {0, "INT"}};
  for (const std::string& program : {kMotoron, kMotoroff}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(NameOf(program) + " " + c.name);
      unlink("got");
      unlink("pid");
      WriteSignalledCommand("relay", c.name);
      TerminalRun run =
          StartOnTerminal(program, {.cwd = dir.path, .env = {{"SYSOPKIT_RELAY", "cmd:./relay"}}});
      ASSERT_TRUE(WaitForText(run, "started"));
      if (c.signal != 0) {
        ASSERT_EQ(kill(run.pid, c.signal), 0);
      } else {
        TypeKeys(run, "\x03");
      }
      ASSERT_TRUE(WaitForExit(run));
      if (c.signal != 0) {
        EXPECT_EQ(run.term_signal, c.signal);
      } else {
        EXPECT_EQ(run.exit_code, 255);
      }
      EXPECT_EQ(ReadFileBytes("got"), std::string(c.name) + "\n");
      const int pid = ProcessIdIn("pid");
      ASSERT_GT(pid, 0);
      EXPECT_TRUE(ProcessGone(pid));
      if (!ProcessGone(pid)) kill(pid, SIGKILL);
    }
  }
}

// Started with descriptor 0, 1 or 2 closed, the programs have /dev/null
// there, so that nothing they open takes its place (the relay command looks
// at the descriptors of the program that waits for it).
TEST(MotorRun, AClosedStandardDescriptorIsDevNull) {
  ScopedTempDir dir;
  WriteFileBytes("where",
                 "#!/bin/sh\nfor fd in 0 1 2; do readlink /proc/$PPID/fd/$fd || echo closed; done"
                 " > fds\n",
                 0755);
  const std::string setting = "cmd:" + dir.path + "/where";
  struct {
    const char* redirection;
    int closed;
  } const cases[] = {{"<&-", 0}, {">&-", 1}, {"2>&-", 2}};
  for (const std::string& program : {kMotoron, kMotoroff}) {
    for (const auto& c : cases) {
      RunOptions options{.args = {"-c", std::string("exec \"$0\" ") + c.redirection, program},
                         .cwd = dir.path,
                         .env = {{"SYSOPKIT_RELAY", setting}}};
      ProcessResult result = RunProcess("/bin/sh", options);
      EXPECT_EQ(result.exit_code, 0) << c.redirection << "\n" << Describe(result);
      std::string fds = ReadFileBytes("fds");
      std::string target;
      for (int fd = 0; fd <= c.closed; ++fd) {
        const std::size_t end = fds.find('\n');
        target = fds.substr(0, end);
        fds.erase(0, end + 1);
      }
      EXPECT_EQ(target, "/dev/null") << program << " " << c.redirection;
    }
  }
}

// A FIFO as the relay file: the programs end at once, whether or not
// something reads it.
TEST(MotorRun, AFifoRelayNeverKeepsThemWaiting) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("value", 0644), 0);
  const std::string setting = "file:" + dir.path + "/value";
  for (const std::string& program : {kMotoron, kMotoroff}) {
    ProcessResult result =
        RunProcess(program, {.env = {{"SYSOPKIT_RELAY", setting}}}, {}, std::chrono::seconds(5));
    EXPECT_FALSE(result.timed_out) << program;
    ExpectRuntimeError(result, program, 152, setting);
    EXPECT_NE(result.err.find("FIFO"), std::string::npos) << result.err;
  }
  // With a reader the value is written to it.
  int reader = open("value", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ProcessResult result =
      RunProcess(kMotoron, {.env = {{"SYSOPKIT_RELAY", setting}}}, {}, std::chrono::seconds(5));
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.err, "");
  char value[8] = {};
  EXPECT_EQ(read(reader, value, sizeof value), 2);
  EXPECT_STREQ(value, "1\n");
  close(reader);
}

// The setting's control bytes are echoed escaped.
TEST(MotorRun, AHostileSettingIsEchoedEscaped) {
  struct {
    const char* setting;
    const char* shown;
  } const cases[] = {
      {"\x1b]0;owned\a\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"file:/nonexistent/\x1b[2J\r", "/nonexistent/\\x1b[2J\\x0d"},
  };
  for (const std::string& program : {kMotoron, kMotoroff}) {
    for (const auto& c : cases) {
      ProcessResult result = RunRelay(program, c.setting);
      EXPECT_NE(result.exit_code, 0) << Describe(result);
      EXPECT_TRUE(OnlyPrintableLines(result.err)) << testing::PrintToString(result.err);
      EXPECT_NE(result.err.find(c.shown), std::string::npos) << testing::PrintToString(result.err);
    }
  }
}

// HOST.md's relay-gpioset script as a sysop copies it from there: the
// indented block that begins "#!/bin/sh" and names relay-gpioset, without
// its indentation; "" when HOST.md holds none.
std::string HostGpiosetScript() {
  const std::string host = ReadFileBytes(SYSOPKIT_SOURCE_DIR "/HOST.md");
  constexpr std::string_view kIndent = "      ";
  std::size_t at = host.find("      #!/bin/sh\n      # relay-gpioset ");
  std::string script;
  while (at != std::string::npos && host.compare(at, kIndent.size(), kIndent) == 0) {
    const std::size_t end = host.find('\n', at);
    if (end == std::string::npos) break;
    script += host.substr(at + kIndent.size(), end - at - kIndent.size()) + "\n";
    at = end + 1;
  }
  return script;
}

// A stand-in for gpioset --mode=signal CHIP LINE=VALUE, first on PATH: it
// fails as a line in use does while "busy" exists; else it writes what it
// holds to held-PID and holds it until SIGTERM, which it ignores while
// "stubborn" exists.
constexpr const char* kStandInGpioset = R"(#!/bin/sh
[ "$1" = --mode=signal ] || exit 3
if [ -e "$STANDIN/busy" ]; then
  echo "gpioset: error setting the GPIO line values: Device or resource busy" >&2
  exit 1
fi
echo "$2 $3" >"$STANDIN/held-$$"
if [ -e "$STANDIN/stubborn" ]; then
  trap '' TERM
else
  trap 'rm -f "$STANDIN/held-$$"; exit 0' TERM
fi
while :; do sleep 0.05; done
)";

// motoron and motoroff through HOST.md's relay-gpioset, with its directory
// missing (as after a boot) under a fresh directory.
struct GpiosetWrapper : testing::Test {
  ScopedTempDir dir;
  std::string run_dir;
  void SetUp() override {
    const std::string script = HostGpiosetScript();
    ASSERT_NE(script, "") << "HOST.md holds no relay-gpioset script";
    WriteFileBytes("relay-gpioset", script, 0755);
    ASSERT_EQ(mkdir("bin", 0755), 0);
    WriteFileBytes("bin/gpioset", kStandInGpioset, 0755);
    run_dir = dir.path + "/run/sysopkit";
  }
  void TearDown() override {
    for (const std::string& name : DirectoryNames(dir.path)) {
      if (name.rfind("held-", 0) == 0) kill(std::stoi(name.substr(5)), SIGKILL);
    }
  }
  ProcessResult Switch(const std::string& program) {
    const char* path = std::getenv("PATH");
    return RunProcess(
        program,
        {.env = {{"SYSOPKIT_RELAY", "cmd:" + dir.path + "/relay-gpioset gpiochip0 17"},
                 {"RELAY_GPIOSET_DIR", run_dir},
                 {"STANDIN", dir.path},
                 {"PATH", dir.path + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")}}});
  }
  // The lines held now, one a stand-in gpioset that runs, as "CHIP LINE=VALUE".
  std::vector<std::string> Held() {
    std::vector<std::string> held;
    for (const std::string& name : DirectoryNames(dir.path)) {
      if (name.rfind("held-", 0) != 0 || ProcessGone(std::stoi(name.substr(5)))) continue;
      std::string line = ReadFileBytes(name);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      held.push_back(line);
    }
    return held;
  }
};

TEST_F(GpiosetWrapper, HoldsTheLineAndMakesItsDirectoryAfterABoot) {
  ProcessResult result = Switch(kMotoron);
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Held(), std::vector<std::string>{"gpiochip0 17=1"});
  EXPECT_TRUE(FileExists(run_dir + "/relay-gpiochip0-17.pid"));

  result = Switch(kMotoroff);
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Held(), std::vector<std::string>{"gpiochip0 17=0"});
}

TEST_F(GpiosetWrapper, ALineThatCannotBeHeldOrReleasedIsError160) {
  // gpioset fails: its complaint is the reason.
  WriteFileBytes("busy", "");
  ProcessResult result = Switch(kMotoron);
  EXPECT_EQ(result.exit_code, 160) << Describe(result);
  EXPECT_NE(result.err.find("Device or resource busy"), std::string::npos) << result.err;
  EXPECT_EQ(Held(), std::vector<std::string>{});
  ASSERT_EQ(unlink("busy"), 0);

  // The gpioset that holds the line does not end when told.
  WriteFileBytes("stubborn", "");
  result = Switch(kMotoron);
  ASSERT_EQ(result.exit_code, 0) << Describe(result);
  result = Switch(kMotoroff);
  EXPECT_EQ(result.exit_code, 160) << Describe(result);
  EXPECT_NE(result.err.find("does not let go"), std::string::npos) << result.err;
  EXPECT_EQ(Held(), std::vector<std::string>{"gpiochip0 17=1"});
  TearDown();
  ASSERT_EQ(unlink("stubborn"), 0);

  // Its directory cannot be made: a file stands in the way.
  WriteFileBytes("file", "");
  run_dir = dir.path + "/file/sysopkit";
  result = Switch(kMotoron);
  EXPECT_EQ(result.exit_code, 160) << Describe(result);
  EXPECT_EQ(Held(), std::vector<std::string>{});
}

}  // namespace
}  // namespace sysopkit
