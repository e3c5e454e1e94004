// trailtrim run as built, with its standard input and output.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "common/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

const std::string kTrailtrim = ProgramPath("trailtrim");
const std::string kPrompt = " Input name of text file to be processed\n";
const std::string kDirty = "first   \r\n   \r\n\tkept\t  \r\nlast";
const std::string kClean = "first\r\n\r\n\tkept\t\r\nlast\r\n";

struct TrailtrimRun : testing::Test {
  ScopedTempDir dir;
  ProcessResult Run(std::vector<std::string> args, std::string_view input = {}) {
    return RunProcess(kTrailtrim, {.args = std::move(args), .cwd = dir.path}, input);
  }
};

TEST_F(TrailtrimRun, CleansTheFileNamedByTheParameter) {
  WriteFileBytes("notes.txt", kDirty, 0640);
  ProcessResult result = Run({"notes.txt", "ignored.txt"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFileBytes("notes.txt"), kClean);
  struct stat st {};
  ASSERT_EQ(stat("notes.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

TEST_F(TrailtrimRun, AsksForTheNameWithoutAParameter) {
  const char* const inputs[] = {"notes.txt\n", "notes.txt\r\n", "notes.txt"};
  for (const char* input : inputs) {
    WriteFileBytes("notes.txt", kDirty);
    ProcessResult result = Run({}, input);
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(result.out, kPrompt) << testing::PrintToString(input);
    EXPECT_EQ(ReadFileBytes("notes.txt"), kClean) << testing::PrintToString(input);
  }
}

TEST_F(TrailtrimRun, TakesALongHostPathWhole) {
  std::string path = dir.path;
  for (int i = 0; i < 6; ++i) {
    path += "/a-directory-name-of-some-length-" + std::to_string(i);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  path += "/notes.txt";
  ASSERT_GT(path.size(), 200u);
  WriteFileBytes(path, kDirty);
  ProcessResult result = Run({}, path + "\n");
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes(path), kClean);
}

TEST_F(TrailtrimRun, AMissingFileIsRuntimeError2AndNothingIsCreated) {
  const std::string kReport = "Runtime error 002 at 0000:0000.\n";
  struct {
    std::vector<std::string> args;
    const char* input;
    std::string out;
  } const cases[] = {
      {{"missing.txt"}, "", kReport},
      {{}, "missing.txt\n", kPrompt + kReport},
      {{}, "\n", kPrompt + kReport},
      {{}, "", kPrompt + kReport},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.args, c.input);
    EXPECT_EQ(result.exit_code, 2) << Describe(result);
    EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.input);
    EXPECT_NE(result.err, "");
    EXPECT_FALSE(FileExists("missing.txt"));
    EXPECT_FALSE(FileExists("temp##_.@@@"));
  }
}

TEST_F(TrailtrimRun, AReadOnlyFileIsRuntimeError5AndStaysAsItWas) {
  WriteFileBytes("notes.txt", kDirty, 0444);
  ProcessResult result = Run({"notes.txt"});
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_EQ(result.out, "Runtime error 005 at 0000:0000.\n");
  EXPECT_NE(result.err.find("notes.txt"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("temp##_.@@@"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("notes.txt"), kDirty);
  EXPECT_EQ(ReadFileBytes("temp##_.@@@"), kClean);
}

TEST_F(TrailtrimRun, RefusesTheTemporaryFilesName) {
  WriteFileBytes("TEMP##_.@@@", kDirty);
  ProcessResult result = Run({"TEMP##_.@@@"});
  EXPECT_EQ(result.exit_code, 5) << Describe(result);
  EXPECT_EQ(result.out, "Runtime error 005 at 0000:0000.\n");
  EXPECT_NE(result.err.find("temporary file"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("TEMP##_.@@@"), kDirty);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

// The name's control bytes, from the parameter or typed, reach the standard
// error escaped.
TEST_F(TrailtrimRun, AHostileNameInTheErrorLineIsEscaped) {
  const std::string name = "\x1b[2J\x1b]0;owned\a\x9b" "31m.txt";
  const std::string escaped = "\\x1b[2J\\x1b]0;owned\\x07\\x9b31m.txt";
  for (const ProcessResult& result : {Run({name}), Run({}, name + "\n")}) {
    EXPECT_EQ(result.exit_code, 2) << Describe(result);
    EXPECT_TRUE(OnlyPrintableLines(result.err)) << testing::PrintToString(result.err);
    EXPECT_NE(result.err.find(escaped), std::string::npos) << testing::PrintToString(result.err);
  }
}

// On a terminal, a Ctrl-C while the name is being typed ends the program as
// Ctrl-Break does, with nothing touched.
TEST_F(TrailtrimRun, CtrlCAtThePromptEndsWithExitCode255) {
  WriteFileBytes("notes.txt", kDirty);
  TerminalRun run = StartOnTerminal(kTrailtrim, {.cwd = dir.path});
  ASSERT_TRUE(WaitForTextAt(run, 1, 1, kPrompt.substr(0, kPrompt.size() - 1)));
  TypeKeys(run, "notes");
  ASSERT_TRUE(WaitForTextAt(run, 1, 2, "notes"));
  TypeKeys(run, "\x03");
  ASSERT_TRUE(WaitForExitCode(run, 255));
  EXPECT_NE(RowText(run, 2).find("^C"), std::string::npos) << ScreenDump(run);
  EXPECT_EQ(ReadFileBytes("notes.txt"), kDirty);
  EXPECT_FALSE(FileExists("temp##_.@@@"));
}

}  // namespace
}  // namespace sysopkit
