/*
 * Runs whole nights through RunNight in a temporary BBS tree and compares the journal text and
 * exit code with what the settings and programs should give. The fixture builds the tree and the
 * settings, a test puts shell scripts into bin/, and Night() then runs the steps and hands back
 * the lines. The scripts name files relative to the root of the tree, so they count on being
 * started with it as the current directory. Because steps are judged by their files as well as
 * their output, a script must change the tree, not just print, to pass as a good one.
 */
#include "nightly/night.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// A BBS tree under a root of its own, and programs standing in for the
// suite's in its bin/: each a shell script that does what the case says.
struct NightTest : ::testing::Test {
  // The root takes its value from dir.path, so dir must be declared, and so built, before root.
  NightTest() : root("SYSOPKIT_ROOT", dir.path.c_str()) {
    for (const char* d : {"bbs", "bbs/oldmail", "bbs/aged", "bbs/msgs", "bbs/split", "bin"})
      ::mkdir((dir.path + "/" + d).c_str(), 0755);
    // The files are largely in lower case while the settings name them in upper case, so these
    // tests also need the mapping of DOS names to ignore case.
    WriteFileBytes(dir.path + "/bbs/bbs.log", "03/15-0036MS 1231T\r\n");
    WriteFileBytes(dir.path + "/bbs/oldmail/A.MAI", "old\r\n");
    WriteFileBytes(dir.path + "/bbs/msgs/MAIL1231.MSG", "[1230] To: ALL\r\n/EX\r\n");
    // Two of the three lines end in blanks, "a  " and "c ", which is where the "2 lines cleaned"
    // of the tests comes from.
    WriteFileBytes(dir.path + "/bbs/info.txt", "a  \r\nb\r\nc \r\n");
    config.oldmail_dir = "\\BBS\\OLDMAIL";
    config.oldmail_months = "3";
    config.aged_dir = "\\BBS\\AGED";
    // With the date Night() passes, 31 December, this becomes MAIL1231.MSG, the file written
    // above.
    config.message_file = "\\BBS\\MSGS\\MAIL%m%d.MSG";
    config.split_dir = "\\BBS\\SPLIT";
    config.log = "\\BBS\\BBS.LOG";
    config.listing = "\\BBS\\TRAFFIC.LST";
    config.text_files = {"\\BBS\\INFO.TXT"};
  }

  // The mode 0755 matters: a file that may not be run is passed over by ProgramPath, and the bare
  // name would be looked for in PATH instead.
  void Program(const std::string& name, const std::string& script) {
    WriteFileBytes(dir.path + "/bin/" + name, "#!/bin/sh\n" + script + "\n", 0755);
  }

  // Programs that do their work as the suite's would, in the tree.
  void GoodPrograms() {
    Program("agemove",
            "echo 3; echo 'A.MAI   2027 1 1      1991 1 5'; mv bbs/oldmail/A.MAI bbs/aged/");
    // Removing the message file is part of the work: one left in place fails the step even when
    // the program ends with 0.
    Program("msgsplit", "echo 'OUT\\T1230'; : >bbs/split/T1230; rm bbs/msgs/MAIL1231.MSG");
    Program("logproc", "printf '\\r\\n03/15-0036MS 1231T\\r\\n\\r\\n' >bbs/TRAFFIC.LST");
    Program("trailtrim", "printf 'a\\r\\nb\\r\\nc\\r\\n' >bbs/info.txt");
  }

  // The lines RunNight writes, and its exit code in code.
  std::string Night(int& code) {
    // The temporary file is written by RunNight and read back here, so it must be rewound in
    // between; it vanishes when closed.
    std::FILE* out = std::tmpfile();
    // The date is fixed, so the message file has the same name on whatever day the test runs.
    code = RunNight({config, {}}, "n.conf", {2026, 12, 31, 4}, dir.path + "/bin", out);
    std::rewind(out);
    std::string text;
    // The character is kept as an int so that a byte of 0xFF is not taken for EOF.
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
  }

  ScopedTempDir dir;
  ScopedEnv root;
  NightlyConfig config;
};

TEST_F(NightTest, AGoodNightCountsWhatEachStepDid) {
  GoodPrograms();
  int code = -1;
  EXPECT_EQ(Night(code),
            "agemove \\BBS\\OLDMAIL: 1 of 1 file moved to \\BBS\\AGED\n"
            "msgsplit \\BBS\\MSGS\\MAIL1231.MSG: 1 message split into files in \\BBS\\SPLIT\n"
            "logproc \\BBS\\BBS.LOG: 1 message line listed in \\BBS\\TRAFFIC.LST\n"
            "trailtrim \\BBS\\INFO.TXT: 2 lines cleaned\n"
            "sysopkit-nightly: 4 steps, every one done\n");
  EXPECT_EQ(code, kNightDone);
}

TEST_F(NightTest, AFailedStepSaysHowAndTheNextOnesRun) {
  GoodPrograms();
  // The escape and bell bytes sent to standard error must appear as \x1b and \x07. Standard output
  // is not repeated under the line, since standard error said something.
  Program("agemove",
          "echo 3; echo 'Runtime error 005 at 0000:0000.'; "
          "printf 'agemove: move \\033]0;x\\007: read-only file\\n' >&2; exit 5");
  // The shell kills itself, so there is a signal to report and no exit code.
  Program("msgsplit", "kill -9 $$");
  // Nothing goes to standard error here, so the journal shows the standard output instead.
  Program("logproc", "echo 'Not a Valid file name!'; exit 7");
  int code = -1;
  EXPECT_EQ(Night(code),
            "agemove \\BBS\\OLDMAIL: 0 of 0 files moved to \\BBS\\AGED; FAILED, exit code 5 "
            "(access denied)\n"
            "    agemove: move \\x1b]0;x\\x07: read-only file\n"
            "msgsplit \\BBS\\MSGS\\MAIL1231.MSG: 0 messages split into files in \\BBS\\SPLIT; "
            "FAILED, ended by signal 9 (KILL)\n"
            "logproc \\BBS\\BBS.LOG: FAILED, exit code 7\n"
            "    Not a Valid file name!\n"
            "trailtrim \\BBS\\INFO.TXT: 2 lines cleaned\n"
            "sysopkit-nightly: 3 of 4 steps FAILED\n");
  EXPECT_EQ(code, kNightFailed);
}

TEST_F(NightTest, WhatTheProgramsPassOverIsCheckedBeforeThem) {
  GoodPrograms();
  ::unlink((dir.path + "/bbs/bbs.log").c_str());
  ::unlink((dir.path + "/bbs/msgs/MAIL1231.MSG").c_str());
  ::rmdir((dir.path + "/bbs/aged").c_str());
  // Run, they would seem to have done their work.
  Program("agemove", "echo 3");
  Program("logproc", "echo 'Not a Valid file name!'");
  int code = -1;
  // Two steps fail by their checks, while the missing message file counts as no failure: 2 of 4.
  // In the host paths, "bbs" has the case found on disk and the missing last part keeps the case
  // of the setting.
  EXPECT_EQ(Night(code),
            "agemove \\BBS\\OLDMAIL: FAILED, directory for aged files \\BBS\\AGED: no such "
            "directory (" +
                dir.path +
                "/bbs/AGED)\n"
                "msgsplit: no message file \\BBS\\MSGS\\MAIL1231.MSG, nothing to split\n"
                "logproc \\BBS\\BBS.LOG: FAILED, log \\BBS\\BBS.LOG: no such file (" +
                dir.path +
                "/bbs/BBS.LOG)\n"
                "trailtrim \\BBS\\INFO.TXT: 2 lines cleaned\n"
                "sysopkit-nightly: 2 of 4 steps FAILED\n");
  EXPECT_EQ(code, kNightFailed);
}

TEST_F(NightTest, AMessageFileLeftInPlaceAndAMissingListingFailTheirSteps) {
  GoodPrograms();
  Program("msgsplit", "echo 'OUT\\T1230'; echo 'msgsplit: kept MAIL1231.MSG' >&2");
  // It ends with 0 but writes no listing, so only the look at the file afterwards can fail the
  // step.
  Program("logproc", "exit 0");
  int code = -1;
  const std::string lines = Night(code);
  EXPECT_NE(lines.find("msgsplit \\BBS\\MSGS\\MAIL1231.MSG: 1 message split into files in "
                       "\\BBS\\SPLIT; FAILED, the message file was kept\n"
                       "    msgsplit: kept MAIL1231.MSG\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("logproc \\BBS\\BBS.LOG: FAILED, the listing \\BBS\\TRAFFIC.LST cannot be "
                       "read\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(code, kNightFailed);
}

TEST_F(NightTest, SkippedStepsAreNoFailureAndSettingsWithAProblemRunNothing) {
  // The script leaves a file behind as a trace, so the end of the test can tell whether it was
  // ever started.
  Program("agemove", "touch ran");
  int code = -1;
  config = {};
  // Each skipped step has its line but is left out of the total, hence 0 steps and a good exit
  // code.
  EXPECT_EQ(Night(code),
            "agemove: skipped, OLDMAIL_DIR is empty\n"
            "msgsplit: skipped, MESSAGE_FILE is empty\n"
            "logproc: skipped, LOG is empty\n"
            "trailtrim: skipped, TEXT_FILE is empty\n"
            "sysopkit-nightly: 0 steps, every one done\n");
  EXPECT_EQ(code, kNightDone);

  std::FILE* out = std::tmpfile();
  // With this set, the plan holds a step that is no longer skipped by an empty setting.
  config.oldmail_dir = "\\BBS\\OLDMAIL";
  // The problem text ends in a raw escape byte, to see that text from the settings is escaped too.
  EXPECT_EQ(RunNight({config, {{4, "unknown name LOGG\x1b"}}}, "n.conf", {2026, 12, 31, 4},
                     dir.path + "/bin", out),
            kNightFailed);
  std::rewind(out);
  char line[200] = "";
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "sysopkit-nightly: config n.conf line 4: unknown name LOGG\\x1b\n");
  std::fclose(out);
  EXPECT_FALSE(FileExists(dir.path + "/ran"));
}

}  // namespace
}  // namespace sysopkit
