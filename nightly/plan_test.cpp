/*
 * Tests the plan in two parts: the list of steps and the date, which need no files, and the
 * checks, which run against a small BBS tree in a temporary directory. Plans are turned into text
 * by Show and ShowPlan, so order, parameters and skips are compared at once. The tree tests set
 * SYSOPKIT_ROOT through the fixture, because the checks map DOS names under it. Expected reasons
 * hold full host paths and therefore have to be put together from the temporary path at run time.
 */
#include "nightly/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// A step as "program param|param|... (skipped by NAME)".
std::string Show(const Step& step) {
  std::string text = step.program;
  // A blank goes before the first parameter and a bar before each later one, so empty parameters
  // stay visible: two empty ones show as " |".
  for (std::size_t i = 0; i < step.params.size(); ++i)
    text += (i == 0 ? " " : "|") + step.params[i];
  if (!step.skipped_by.empty()) text += " (skipped by " + step.skipped_by + ")";
  return text;
}

std::string ShowPlan(const NightlyConfig& config, const DosDate& yesterday) {
  std::string text;
  for (const Step& step : PlanNight(config, yesterday)) text += Show(step) + "\n";
  return text;
}

TEST(PlanTest, RunsTheStepsInTheirOrderEachWithItsSettings) {
  const DosDate yesterday{2026, 12, 31, 4};
  NightlyConfig whole;
  whole.oldmail_dir = "\\BBS\\OLDMAIL";
  whole.oldmail_months = "3";
  whole.aged_dir = "\\BBS\\AGED";
  whole.message_file = "\\BBS\\MSGS\\MAIL%m%d.MSG";
  whole.split_dir = "\\BBS\\MSGS\\SPLIT";
  whole.log = "\\BBS\\BBS.LOG";
  whole.listing = "\\BBS\\TRAFFIC.LST";
  // Two files give two trailtrim steps in the order of the settings, and the name without a
  // directory is passed on unchanged.
  whole.text_files = {"\\BBS\\TEXT\\INFO.TXT", "bye.txt"};
  EXPECT_EQ(ShowPlan(whole, yesterday),
            "agemove \\BBS\\OLDMAIL|3|\\BBS\\AGED\n"
            "msgsplit \\BBS\\MSGS\\MAIL1231.MSG|\\BBS\\MSGS\\SPLIT\n"
            "logproc \\BBS\\BBS.LOG|\\BBS\\TRAFFIC.LST\n"
            "trailtrim \\BBS\\TEXT\\INFO.TXT\n"
            "trailtrim bye.txt\n");

  NightlyConfig none;
  none.aged_dir = "\\BBS\\AGED";  // left over from a step switched off
  // Skipped steps keep their parameters, which is why the left-over AGED still shows. The two
  // blanks after trailtrim come from its one empty parameter and the start of the skip text.
  EXPECT_EQ(ShowPlan(none, yesterday),
            "agemove ||\\BBS\\AGED (skipped by OLDMAIL_DIR)\n"
            "msgsplit | (skipped by MESSAGE_FILE)\n"
            "logproc | (skipped by LOG)\n"
            "trailtrim  (skipped by TEXT_FILE)\n");
}

TEST(PlanTest, YesterdayIsTheLocalDayBefore) {
  struct Case {
    std::time_t now;
    int year, month, day;
  };
  // The rows cover the turn of a year, a leap day, a February without one and both changes of the
  // clock. In a zone that loses an hour on 29 March 2026, taking 24 hours from 00:30 on the 30th
  // would give 23:30 on the 28th, the wrong date. In a zone without such a change these two rows
  // are ordinary days.
  const Case cases[] = {
      {LocalTime(2027, 1, 1, 0, 30, 0), 2026, 12, 31},
      {LocalTime(2024, 3, 1, 23, 59, 0), 2024, 2, 29},
      {LocalTime(2023, 3, 1, 0, 0, 0), 2023, 2, 28},
      {LocalTime(2026, 3, 30, 0, 30, 0), 2026, 3, 29},    // after a spring change of the clock
      {LocalTime(2026, 10, 26, 0, 30, 0), 2026, 10, 25},  // after an autumn one
  };
  for (const Case& c : cases) {
    const DosDate d = DayBefore(c.now);
    // The date is packed into one number, 2026-12-31 as 20261231, so a single comparison covers
    // year, month and day.
    EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, c.year * 10000 + c.month * 100 + c.day)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

// A BBS tree under a root of its own, as the steps find it.
struct PlanTreeTest : ::testing::Test {
  // dir is declared before root, so its path is there when the variable is set from it.
  PlanTreeTest() : root("SYSOPKIT_ROOT", dir.path.c_str()) {
    for (const char* d :
         {"bbs", "bbs/oldmail", "bbs/aged", "bbs/msgs", "bbs/msgs/split", "bbs/text"})
      ::mkdir((dir.path + "/" + d).c_str(), 0755);
    // The names on disk are in lower case here and in upper case in the steps, so finding them
    // depends on a mapping that ignores case.
    WriteFileBytes(dir.path + "/bbs/bbs.log", "03/15-0036MS 1231T\r\n");
    WriteFileBytes(dir.path + "/bbs/msgs/MAIL1231.MSG", "[1230] To: ALL\r\n/EX\r\n");
    WriteFileBytes(dir.path + "/bbs/text/info.txt", "Welcome  \r\n");
  }
  ScopedTempDir dir;
  ScopedEnv root;
};

TEST_F(PlanTreeTest, EachStepNeedsItsNamesThereBeforeItRuns) {
  struct Case {
    Step step;
    Readiness readiness;
    // The root is known only when the test runs, so the table has a word in its place, which the
    // loop below replaces.
    std::string why;  // with "ROOT" for the root
  };
  // The rows for each kind of step start from a good one, and the later ones spoil a single name,
  // so each reason can be traced to one cause. A missing MAIL1230.MSG in a directory that exists
  // is nothing to do, but a missing directory, MSG for MSGS, is a failure. In the expected paths,
  // parts found on disk have the case they have there (bbs.log), while a missing part keeps the
  // case of the setting (BBSX.LOG).
  const Case cases[] = {
      {{StepKind::kAgeMail, "agemove", {"\\BBS\\OLDMAIL", "3", "\\BBS\\AGED"}, ""},
       Readiness::kReady,
       ""},
      {{StepKind::kAgeMail, "agemove", {"\\BBS\\OLDMAIL", "3", "\\BBS\\AGEDX"}, ""},
       Readiness::kMissing,
       "directory for aged files \\BBS\\AGEDX: no such directory (ROOT/bbs/AGEDX)"},
      {{StepKind::kAgeMail, "agemove", {"\\BBS\\OLDMALE", "3", "\\BBS\\AGED"}, ""},
       Readiness::kMissing,
       "old-mail directory \\BBS\\OLDMALE: no such directory (ROOT/bbs/OLDMALE)"},
      {{StepKind::kAgeMail, "agemove", {"\\BBS\\BBS.LOG", "3", "\\BBS\\AGED"}, ""},
       Readiness::kMissing,
       "old-mail directory \\BBS\\BBS.LOG: not a directory (ROOT/bbs/bbs.log)"},
      {{StepKind::kSplitMessages,
        "msgsplit",
        {"\\BBS\\MSGS\\MAIL1231.MSG", "\\BBS\\MSGS\\SPLIT"},
        ""},
       Readiness::kReady,
       ""},
      {{StepKind::kSplitMessages,
        "msgsplit",
        {"\\BBS\\MSGS\\MAIL1230.MSG", "\\BBS\\MSGS\\SPLIT"},
        ""},
       Readiness::kNothingToDo,
       "no message file \\BBS\\MSGS\\MAIL1230.MSG, nothing to split"},
      {{StepKind::kSplitMessages,
        "msgsplit",
        {"\\BBS\\MSG\\MAIL1231.MSG", "\\BBS\\MSGS\\SPLIT"},
        ""},
       Readiness::kMissing,
       "directory of the message file \\BBS\\MSG\\: no such directory (ROOT/bbs/MSG/)"},
      {{StepKind::kSplitMessages, "msgsplit", {"\\BBS\\MSGS\\MAIL1231.MSG", "\\BBS\\SPLIT"}, ""},
       Readiness::kMissing,
       "directory for the messages \\BBS\\SPLIT: no such directory (ROOT/bbs/SPLIT)"},
      {{StepKind::kSplitMessages, "msgsplit", {"\\BBS\\MSGS", "\\BBS\\MSGS\\SPLIT"}, ""},
       Readiness::kMissing,
       "message file \\BBS\\MSGS: not a regular file: it is a directory (ROOT/bbs/msgs)"},
      {{StepKind::kListLog, "logproc", {"\\BBS\\BBS.LOG", "\\BBS\\TRAFFIC.LST"}, ""},
       Readiness::kReady,
       ""},
      {{StepKind::kListLog, "logproc", {"\\BBS\\BBSX.LOG", "\\BBS\\TRAFFIC.LST"}, ""},
       Readiness::kMissing,
       "log \\BBS\\BBSX.LOG: no such file (ROOT/bbs/BBSX.LOG)"},
      {{StepKind::kListLog, "logproc", {"\\BBS\\BBS.LOG", "\\BBS\\LST\\TRAFFIC.LST"}, ""},
       Readiness::kMissing,
       "listing \\BBS\\LST\\TRAFFIC.LST: no such directory (ROOT/bbs/LST)"},
      {{StepKind::kListLog, "logproc", {"\\BBS\\BBS.LOG", "\\BBS\\TEXT"}, ""},
       Readiness::kMissing,
       "listing \\BBS\\TEXT: not a regular file: it is a directory (ROOT/bbs/text)"},
      {{StepKind::kCleanText, "trailtrim", {"\\BBS\\TEXT\\INFO.TXT"}, ""}, Readiness::kReady, ""},
      {{StepKind::kCleanText, "trailtrim", {"\\BBS\\TEXT\\BYE.TXT"}, ""},
       Readiness::kMissing,
       "text file \\BBS\\TEXT\\BYE.TXT: no such file (ROOT/bbs/text/BYE.TXT)"},
  };
  for (const Case& c : cases) {
    const StepCheck check = CheckStep(c.step);
    std::string want = c.why;
    // Each turn replaces one "ROOT", four characters, and searches again from the start, so the
    // temporary path must not contain that word itself.
    for (std::size_t at; (at = want.find("ROOT")) != std::string::npos;)
      want.replace(at, 4, dir.path);
    // The step is printed on a mismatch, since the cases share one loop and the line number would
    // not tell them apart.
    EXPECT_EQ(check.readiness, c.readiness) << Show(c.step);
    EXPECT_EQ(check.why, want) << Show(c.step);
  }
}

TEST_F(PlanTreeTest, AReadOnlyFileToRewriteIsMissingByItsModeBits) {
  ::chmod((dir.path + "/bbs/text/info.txt").c_str(), 0444);
  // With mode 0444 no one has the write bit. The check reads the bits and does not try to write,
  // so the test gives the same result when run as root.
  const StepCheck text =
      CheckStep({StepKind::kCleanText, "trailtrim", {"\\BBS\\TEXT\\INFO.TXT"}, ""});
  EXPECT_EQ(text.readiness, Readiness::kMissing);
  EXPECT_EQ(text.why,
            "text file \\BBS\\TEXT\\INFO.TXT: read-only (" + dir.path + "/bbs/text/info.txt)");
  // An output file that exists already has to pass the same check as one rewritten in place.
  EXPECT_EQ(OutputFileProblem("\\BBS\\TEXT\\INFO.TXT"),
            "read-only (" + dir.path + "/bbs/text/info.txt)");
  // NEW.LST is not there, and that is no problem because its directory is.
  EXPECT_EQ(OutputFileProblem("\\BBS\\TEXT\\NEW.LST"), "");
}

TEST_F(PlanTreeTest, TheArchiverMustLeadToAProgram) {
  const std::string link = dir.path + "/bbs/PKARC.COM";
  // Nothing matches the name yet, so the path keeps the upper case of kArchiverName; the links
  // below are made under exactly that name.
  EXPECT_EQ(ArchiverProblem(), "missing (" + link + ")");
  // The link exists but its target does not. The reason must show the target as well, or it would
  // look as if the archiver had never been set up.
  ASSERT_EQ(::symlink("/no/such/dosarc", link.c_str()), 0);
  EXPECT_EQ(ArchiverProblem(), "a link to /no/such/dosarc, which is missing (" + link + ")");
  ::unlink(link.c_str());
  // A relative target is resolved from the directory of the link, so this leads to bbs/bbs.log, a
  // regular file that may not be run.
  ASSERT_EQ(::symlink("bbs.log", link.c_str()), 0);
  EXPECT_EQ(ArchiverProblem(), "no program that may be run (" + link + ")");
  ::unlink(link.c_str());
  // This leads to the directory bbs/text, which is refused for its kind before the question of
  // running it comes up.
  ASSERT_EQ(::symlink("text", link.c_str()), 0);
  EXPECT_EQ(ArchiverProblem(), "not a regular file: it is a directory (" + link + ")");
  ::unlink(link.c_str());
  WriteFileBytes(dir.path + "/dosarc", "#!/bin/sh\nexit 0\n", 0755);
  // A link is good when what it leads to may be run; the archiver itself can stand outside the BBS
  // tree.
  ASSERT_EQ(::symlink((dir.path + "/dosarc").c_str(), link.c_str()), 0);
  EXPECT_EQ(ArchiverProblem(), "");
  ::unlink(link.c_str());
  // The link in upper case was removed just before, so only this file in lower case can answer to
  // the name.
  WriteFileBytes(dir.path + "/bbs/pkarc.com", "#!/bin/sh\nexit 0\n", 0755);  // a copy, in any case
  EXPECT_EQ(ArchiverProblem(), "");
}

TEST_F(PlanTreeTest, AProgramBesideUsComesBeforeTheOneOnPath) {
  WriteFileBytes(dir.path + "/agemove", "#!/bin/sh\nexit 0\n", 0755);
  // The file is there but has no execute bit, so being beside us is not enough and the bare name
  // is expected for it.
  WriteFileBytes(dir.path + "/logproc", "not a program", 0644);
  EXPECT_EQ(ProgramPath(dir.path, "agemove"), dir.path + "/agemove");
  EXPECT_EQ(ProgramPath(dir.path, "logproc"), "logproc");
  // No such file was written, so the name comes back bare. The result does not depend on what PATH
  // holds, as ProgramPath does not search it.
  EXPECT_EQ(ProgramPath(dir.path, "msgsplit"), "msgsplit");
  // An agemove that may be run does exist in the tree, but without a directory to look in it must
  // not be found.
  EXPECT_EQ(ProgramPath("", "agemove"), "agemove");
}

}  // namespace
}  // namespace sysopkit
