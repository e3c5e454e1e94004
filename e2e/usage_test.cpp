// --help, -h and --version of every program run as built: the answer on the
// standard output and nothing else done.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

struct Program {
  const char* name;
  const char* usage_line;  // the first line of its usage
};

const Program kPrograms[] = {
    {"fwdmaint", "Usage: fwdmaint [PATTERN]"},
    {"loginq", "Usage: loginq [LOG]"},
    {"logproc", "Usage: logproc [LOG [LISTING]]"},
    {"oldmail", "Usage: oldmail [PATTERN]"},
    {"dosarc", "Usage: dosarc U|M ARCHIVE FILESPEC..."},
    {"agemove", "Usage: agemove INDIR MONTHS OUTDIR"},
    {"msgsplit", "Usage: msgsplit MESSAGEFILE OUTDIR"},
    {"msgsort", "Usage: msgsort FIRSTFILE SECONDFILE CALL OUTDIR"},
    {"trailtrim", "Usage: trailtrim [FILE]"},
    {"motoron", "Usage: motoron"},
    {"motoroff", "Usage: motoroff"},
    {"sysopkit-nightly", "Usage: sysopkit-nightly [--check] [--config FILE]"},
};

const char* const kWords[] = {"--help", "-h", "--version"};
const std::string kRelayValue = "untouched\n";
const std::string kDirtyText = "text   \r\n";

// A directory with a file of each word's name (a text trailtrim would clean,
// a pattern fwdmaint or oldmail would match), a file relay and a message
// file, as every program set to work would change them.
struct UsageRun : testing::Test {
  ScopedTempDir dir;
  std::vector<std::pair<std::string, std::string>> env;
  void SetUp() override {
    for (const char* word : kWords) WriteFileBytes(word, kDirtyText);
    WriteFileBytes("relay", kRelayValue);
    WriteFileBytes("MAIL0101.MSG", "[1] To: ALL\r\nText\r\n/EX\r\n");
    env = {{"SYSOPKIT_RELAY", "file:" + dir.path + "/relay"}, {"SYSOPKIT_ROOT", dir.path}};
  }
  // The directory holds what it held, byte for byte.
  void ExpectUntouched(const std::string& context) {
    EXPECT_EQ(DirectoryNames(dir.path),
              (std::vector<std::string>{"--help", "--version", "-h", "MAIL0101.MSG", "relay"}))
        << context;
    for (const char* word : kWords) EXPECT_EQ(ReadFileBytes(word), kDirtyText) << context;
    EXPECT_EQ(ReadFileBytes("relay"), kRelayValue) << context;
  }
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(UsageRun, EachWordAloneIsAnsweredAndNothingElseDone) {
  for (const Program& program : kPrograms) {
    for (const char* word : kWords) {
      const std::string context = std::string(program.name) + " " + word;
      SCOPED_TRACE(context);
      const bool version = std::string(word) == "--version";
      const RunOptions options{.args = {word}, .cwd = dir.path, .env = env};

      const ProcessResult result = RunProcess(ProgramPath(program.name), options);
      EXPECT_EQ(result.exit_code, 0) << Describe(result);
      EXPECT_EQ(result.err, "");
      ExpectUntouched(context + ", standard output a pipe");
      const std::vector<std::string> lines = LinesOf(result.out);
      if (lines.empty() || result.out.back() != '\n') {
        ADD_FAILURE() << "no whole line\n" << Describe(result);
        continue;
      }
      if (version) {
        EXPECT_EQ(result.out, std::string(program.name) + " (sysopkit) " SYSOPKIT_VERSION "\n");
      } else {
        EXPECT_EQ(lines.front(), program.usage_line);
        EXPECT_EQ(lines.back().rfind("The manual page: ", 0), 0u) << lines.back();
      }

      // On a terminal: the same lines from the top left, and not one byte
      // more (each LF is CR LF there): no screen set up, cleared or drawn.
      TerminalRun run = StartOnTerminal(ProgramPath(program.name), options);
      const testing::AssertionResult ended = WaitForExitCode(run, 0);
      ExpectUntouched(context + ", on a terminal");
      if (!ended) {
        ADD_FAILURE() << ended.message();
        continue;
      }
      for (int row = 1; row <= kScreenRows; ++row) {
        const std::size_t at = static_cast<std::size_t>(row - 1);
        EXPECT_EQ(RowText(run, row), at < lines.size() ? lines[at] : "") << ScreenDump(run);
      }
      EXPECT_EQ(run.bytes_read, result.out.size() + lines.size()) << ScreenDump(run);
    }
  }
}

// With other parameters the words are parameters as they always were.
TEST_F(UsageRun, AWordAmongOtherParametersMeansWhatItAlwaysMeant) {
  ProcessResult result =
      RunProcess(ProgramPath("trailtrim"), {.args = {"-h", "x"}, .cwd = dir.path, .env = env});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ReadFileBytes("-h"), "text\r\n");

  result =
      RunProcess(ProgramPath("motoron"), {.args = {"--help", "x"}, .cwd = dir.path, .env = env});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("relay"), "1\n");
  result = RunProcess(ProgramPath("motoroff"), {.args = {"-h", "-h"}, .cwd = dir.path, .env = env});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(ReadFileBytes("relay"), "0\n");
}

}  // namespace
}  // namespace sysopkit
