// motoron and motoroff run as built.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/test_dir.h"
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

TEST(MotorRun, ASettingThatCannotBeUsedIsOneLineAndExitCodeZero) {
  const char* const settings[] = {"cassette", "serial:/dev/ttyS0:cts", "file:/nonexistent/value",
                                  "serial:/nonexistent/ttyS9:rts"};
  for (const std::string& program : {kMotoron, kMotoroff}) {
    for (const char* setting : settings) {
      ProcessResult result = RunRelay(program, setting);
      EXPECT_EQ(result.exit_code, 0) << setting << "\n" << Describe(result);
      EXPECT_EQ(result.out, "") << setting;
      ASSERT_FALSE(result.err.empty()) << setting;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      std::string name = program.substr(program.rfind('/') + 1);
      EXPECT_EQ(result.err.rfind(name + ": ", 0), 0u) << result.err;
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
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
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
      EXPECT_EQ(result.exit_code, 0) << Describe(result);
      EXPECT_TRUE(OnlyPrintableLines(result.err)) << testing::PrintToString(result.err);
      EXPECT_NE(result.err.find(c.shown), std::string::npos) << testing::PrintToString(result.err);
    }
  }
}

}  // namespace
}  // namespace sysopkit
