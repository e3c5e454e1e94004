// msgsplit and msgsort run as built, with their standard input and output.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/test_dir.h"
#include "e2e/terminal_harness.h"

namespace sysopkit {
namespace {

// Both programs run as processes of their own, so the tests judge them by what a caller sees:
// files, the two output streams and the exit code.
const std::string kMsgsplit = ProgramPath("msgsplit");
const std::string kMsgsort = ProgramPath("msgsort");

// Two days of messages as the BBS writes them.
const std::string kDay1 =
    "[1230] To: N0XYZ @N0BBS\r\nDate: 03/15/91\r\nFrom: K0ZZZ @K0ZZZ\r\nSubj: Schedule\r\nHi "
    "Dave,\r\n/EX\r\n"
    "[1233] To: W1XYZ @W1XYZ\r\nDate: 03/15/91\r\nFrom: N0XYZ @N0BBS\r\nSubj: Sked\r\nBob,\r\n"
    "end the text with /ex on a line by itself?\r\n/ex\r\n73\r\n/EX\r\n";
// One message sent by W1XYZ. It must end in the five bytes of "/EX" and CR LF, because the msgsort
// test cuts that many off to get the file it expects.
const std::string kDay2 =
    "[1250] To: N0XYZ @N0BBS\r\nDate: 03/16/91\r\nFrom: W1XYZ @W1XYZ\r\nSubj: Re: "
    "Sked\r\nfine\r\n/EX\r\n";

// Google Test builds the fixture anew for each test, so a message file erased by one test is there
// again for the next. The relative names here count on dir.path being the current directory, as it
// is for the programs.
struct MsgtoolsRun : testing::Test {
  ScopedTempDir dir;
  // Parents come before children, since mkdir makes one level at a time. A failed ASSERT in SetUp
  // keeps the test body from running on half a tree.
  void SetUp() override {
    ASSERT_EQ(mkdir("bbs", 0755), 0);
    ASSERT_EQ(mkdir("bbs/msgs", 0755), 0);
    ASSERT_EQ(mkdir("bbs/out", 0755), 0);
    WriteFileBytes("bbs/msgs/MAIL0315.MSG", kDay1);
    WriteFileBytes("bbs/msgs/MAIL0316.MSG", kDay2);
  }
  // SYSOPKIT_ROOT makes dir.path the root of DOS paths, so that \BBS\OUT and bbs/out lead to the
  // same directory.
  ProcessResult Run(const std::string& program, std::vector<std::string> args) {
    return RunProcess(
        program, {.args = std::move(args), .cwd = dir.path, .env = {{"SYSOPKIT_ROOT", dir.path}}});
  }
};

TEST_F(MsgtoolsRun, MsgsplitWritesEachMessageToItsFileAndErasesTheMessageFile) {
  struct {
    std::vector<std::string> args;
    std::string out;
  } const cases[] = {
      {{"bbs/msgs/MAIL0315.MSG", "bbs/out"}, "bbs/out/T1230\nbbs/out/T1233\n"},
      {{"\\BBS\\MSGS\\MAIL0315.MSG", "\\BBS\\OUT"}, "\\BBS\\OUT\\T1230\n\\BBS\\OUT\\T1233\n"},
  };
  for (const auto& c : cases) {
    // The run before erased the message file, so it is written again for the second spelling of
    // the same paths.
    WriteFileBytes("bbs/msgs/MAIL0315.MSG", kDay1);
    ProcessResult result = Run(kMsgsplit, c.args);
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    // The names are printed in the spelling of the directory argument: backslashes and capitals
    // come back as they were given.
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(DirectoryNames("bbs/out"), (std::vector<std::string>{"T1230", "T1233"}));
    // The file is named T and the number in brackets, and holds the message from its header line
    // up to, but without, the "/EX" line.
    EXPECT_EQ(ReadFileBytes("bbs/out/T1230"),
              "[1230] To: N0XYZ @N0BBS\r\nDate: 03/15/91\r\nFrom: K0ZZZ @K0ZZZ\r\nSubj: "
              "Schedule\r\nHi Dave,\r\n");
    // A lower-case "/ex" does not end a message, even alone on its line: it and the "73" after it
    // stay in the text.
    EXPECT_EQ(
        ReadFileBytes("bbs/out/T1233"),
        "[1233] To: W1XYZ @W1XYZ\r\nDate: 03/15/91\r\nFrom: N0XYZ @N0BBS\r\nSubj: Sked\r\nBob,\r\n"
        "end the text with /ex on a line by itself?\r\n/ex\r\n73\r\n");
    EXPECT_FALSE(FileExists("bbs/msgs/MAIL0315.MSG"));
    EXPECT_TRUE(FileExists("bbs/msgs/MAIL0316.MSG"));
  }
}

// Message 1230 neither comes from W1XYZ nor goes there and gets U. 1233 is to W1XYZ and 1250 from
// it, so either side of a message is enough for M.
TEST_F(MsgtoolsRun, MsgsortMarksTheMessagesOfBothFiles) {
  ProcessResult result =
      Run(kMsgsort, {"bbs/msgs/MAIL0315.MSG", "bbs/msgs/MAIL0316.MSG", "W1XYZ", "bbs/out"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  // The output follows the order of the messages through both files, while the directory check
  // below has the names in sorted order.
  EXPECT_EQ(result.out, "bbs/out/U1230\nbbs/out/M1233\nbbs/out/M1250\n");
  EXPECT_EQ(DirectoryNames("bbs/out"), (std::vector<std::string>{"M1233", "M1250", "U1230"}));
  EXPECT_EQ(DirectoryNames("bbs/msgs"), std::vector<std::string>{});
  // The 5 is the length of "/EX\r\n", the end line that is not copied.
  EXPECT_EQ(ReadFileBytes("bbs/out/M1250"), kDay2.substr(0, kDay2.size() - 5));
}

TEST_F(MsgtoolsRun, EndsWithoutAWordWhenThereIsNothingToDo) {
  struct {
    // A reference is enough here, since the program paths are constants that outlive the array.
    const std::string& program;
    std::vector<std::string> args;
    std::string out;
  } const cases[] = {
      {kMsgsplit, {}, "Program terminated...Input file and output directory must be provided.\n"},
      {kMsgsplit,
       {"bbs/msgs/MAIL0315.MSG"},
       "Program terminated...Input file and output directory must be provided.\n"},
      {kMsgsort, {"a", "b", "W1XYZ"}, "Program terminated...need 4 paramaters\n"},
      {kMsgsplit, {"bbs/msgs/MISSING.MSG", "bbs/out"}, ""},
      {kMsgsort, {"bbs/msgs/MISSING.MSG", "bbs/msgs/GONE.MSG", "W1XYZ", "bbs/out"}, ""},
  };
  // Too few parameters and message files that do not exist both end with exit code 0. The first
  // give a line on the standard output, the second nothing.
  for (const auto& c : cases) {
    ProcessResult result = Run(c.program, c.args);
    EXPECT_EQ(result.exit_code, 0) << Describe(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
  // Checked after all the cases: no run wrote a file, and the message file named without an output
  // directory is still whole.
  EXPECT_EQ(DirectoryNames("bbs/out"), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes("bbs/msgs/MAIL0315.MSG"), kDay1);
}

TEST_F(MsgtoolsRun, AnOutputFileThatCannotBeCreatedIsARuntimeError) {
  ProcessResult result = Run(kMsgsplit, {"bbs/msgs/MAIL0315.MSG", "bbs/none"});
  EXPECT_EQ(result.exit_code, 3) << Describe(result);
  // The name is printed before its file is created, so it stands ahead of the error report. The 3
  // of the report is the exit code too.
  EXPECT_EQ(result.out, "bbs/none/T1230\nRuntime error 003 at 0000:0000.\n");
  EXPECT_NE(result.err.find("bbs/none/T1230"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes("bbs/msgs/MAIL0315.MSG"), kDay1);
}

// A Ctrl-C while the names pour out ends the run as Ctrl-Break does: the
// message file stays whole and no partial output file is left.
TEST_F(MsgtoolsRun, CtrlCEndsWithExitCode255AndLeavesTheMessageFile) {
  std::string many;
  // The numbers run from 100000 to 119999, so every output name begins with T1, the text that the
  // wait below looks for.
  for (int i = 0; i < 20000; ++i)
    many += "[" + std::to_string(100000 + i) + "] To: N0XYZ\r\nbody\r\n/EX\r\n";
  WriteFileBytes("bbs/msgs/MANY.MSG", many);
  TerminalRun run =
      StartOnTerminal(kMsgsplit, {.args = {"bbs/msgs/MANY.MSG", "bbs/out"}, .cwd = dir.path});
  // The names fill the terminal faster than it is read, so the run is still
  // going when the key comes.
  ASSERT_TRUE(WaitForText(run, "bbs/out/T1"));
  TypeKeys(run, "\x03");
  ASSERT_TRUE(WaitForExitCode(run, 255));
  EXPECT_EQ(ReadFileBytes("bbs/msgs/MANY.MSG"), many);
  std::vector<std::string> names = DirectoryNames("bbs/out");
  // Fewer files than messages shows that the key stopped the run before its end. A leftover under
  // a name that does not begin with T would fail the check after it.
  EXPECT_LT(names.size(), 20000u);
  for (const std::string& name : names) EXPECT_EQ(name[0], 'T') << name;
}

// Two runs on one message file at once: the second is refused at its start,
// before it writes a name or a file, and the first goes on.
TEST_F(MsgtoolsRun, ASecondRunOnTheMessageFileIsRefusedWhileTheFirstIsAtWork) {
  std::string many;
  for (int i = 0; i < 20000; ++i)
    many += "[" + std::to_string(100000 + i) + "] To: N0XYZ\r\nbody\r\n/EX\r\n";
  WriteFileBytes("bbs/msgs/MANY.MSG", many);
  // The second run gets a directory of its own, so that anything it wrote could not be taken for
  // the work of the first.
  ASSERT_EQ(mkdir("bbs/out2", 0755), 0);
  TerminalRun first =
      StartOnTerminal(kMsgsplit, {.args = {"bbs/msgs/MANY.MSG", "bbs/out"}, .cwd = dir.path});
  ASSERT_TRUE(WaitForText(first, "bbs/out/T1"));
  ProcessResult second = Run(kMsgsplit, {"bbs/msgs/MANY.MSG", "bbs/out2"});
  EXPECT_EQ(second.exit_code, 5) << Describe(second);
  EXPECT_EQ(second.out, "Runtime error 005 at 0000:0000.\n");
  EXPECT_NE(second.err.find("another run is at work in this directory"), std::string::npos)
      << second.err;
  EXPECT_EQ(DirectoryNames("bbs/out2"), std::vector<std::string>{});
  TypeKeys(first, "\x03");
  // That the first run still answers Ctrl-C with 255 shows that it was alive all the while the
  // second was refused.
  ASSERT_TRUE(WaitForExitCode(first, 255));
  EXPECT_EQ(ReadFileBytes("bbs/msgs/MANY.MSG"), many);
}

// What would be in no file keeps the message file, with one line on the
// standard error, and the run ends as usual.
TEST_F(MsgtoolsRun, AMessageFileOfWhichSomethingWouldBeInNoFileIsKept) {
  struct {
    const char* what;
    std::string bytes;
    std::string out;
    std::string err;
  } const cases[] = {
      {"lines ended by LF alone", "[1230] To: N0XYZ\nSubj: Schedule\nHi Dave,\n/EX\n",
       "bbs/out/T1230\n",
       "msgsplit: kept bbs/msgs/MAIL0315.MSG: message 1 (line 1, bbs/out/T1230) ends at line 1, "
       "which holds more than \"/EX\" and is in no file; the file's lines end in LF without CR\n"},
      {"names that differ only in case",
       "[abc] To: N0XYZ\r\none\r\n/EX\r\n[ABC] To: N0XYZ\r\ntwo\r\n/EX\r\n",
       "bbs/out/Tabc\nbbs/out/Tabc\n",
       "msgsplit: kept bbs/msgs/MAIL0315.MSG: message 2 (line 4, bbs/out/Tabc) replaced the file "
       "of an earlier message, which is in no file now\n"},
  };
  for (const auto& c : cases) {
    WriteFileBytes("bbs/msgs/MAIL0315.MSG", c.bytes);
    // Both cases use the same message file name, as it is part of the expected line on the
    // standard error.
    ProcessResult result = Run(kMsgsplit, {"bbs/msgs/MAIL0315.MSG", "bbs/out"});
    EXPECT_EQ(result.exit_code, 0) << c.what << ": " << Describe(result);
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("bbs/msgs/MAIL0315.MSG"), c.bytes) << c.what;
  }
}

}  // namespace
}  // namespace sysopkit
