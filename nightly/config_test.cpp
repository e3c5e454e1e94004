/*
 * Checks the config parser, the parameter parser and the date pattern, mostly with tables of
 * inputs and the exact results expected. Problems turns the problems of a read into one string, so
 * a single comparison covers their number, order, lines and wording; a message reworded in the
 * parser must be reworded in these tables too. The last test reads real files and then repeats a
 * read with planned faults in the system calls.
 */
#include "nightly/config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/testing/fault_plan.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// The problems of a read as "LINE: text", one a line.
std::string Problems(const ConfigRead& read) {
  std::string text;
  for (const ConfigProblem& p : read.problems)
    text += std::to_string(p.line) + ": " + p.text + "\n";
  return text;
}

// Sets every name, TEXT_FILE twice, with comments and an empty line between. Each step has all the
// settings it needs, so the parse must find no problem.
constexpr std::string_view kWhole =
    "# the night\n"
    "SYSOPKIT_ROOT=/srv\n"
    "\n"
    "OLDMAIL_DIR=\\BBS\\OLDMAIL\n"
    "OLDMAIL_MONTHS=3\n"
    "AGED_DIR=\\BBS\\AGED\n"
    "  # indented comment\n"
    "MESSAGE_FILE=\\BBS\\MSGS\\MAIL%m%d.MSG\n"
    "SPLIT_DIR=\\BBS\\MSGS\\SPLIT\n"
    "LOG=\\BBS\\BBS.LOG\n"
    "LISTING=\\BBS\\TRAFFIC.LST\n"
    "TEXT_FILE=\\BBS\\TEXT\\INFO.TXT\n"
    "TEXT_FILE=/srv/bbs/text/bye.txt\n";

TEST(ConfigTest, ReadsEverySettingAsWritten) {
  const ConfigRead read = ParseConfig(kWhole);
  EXPECT_EQ(Problems(read), "");
  const NightlyConfig& c = read.config;
  // A root that was not read shows up as "(none)" in the failed comparison, where reading the
  // empty optional directly would be undefined.
  EXPECT_EQ(c.root.value_or("(none)"), "/srv");
  EXPECT_EQ(c.oldmail_dir, "\\BBS\\OLDMAIL");
  EXPECT_EQ(c.oldmail_months, "3");
  EXPECT_EQ(c.aged_dir, "\\BBS\\AGED");
  EXPECT_EQ(c.message_file, "\\BBS\\MSGS\\MAIL%m%d.MSG");
  EXPECT_EQ(c.split_dir, "\\BBS\\MSGS\\SPLIT");
  EXPECT_EQ(c.log, "\\BBS\\BBS.LOG");
  EXPECT_EQ(c.listing, "\\BBS\\TRAFFIC.LST");
  // The vector comparison also fixes the order: the files stay in the order of their lines.
  EXPECT_EQ(c.text_files,
            (std::vector<std::string>{"\\BBS\\TEXT\\INFO.TXT", "/srv/bbs/text/bye.txt"}));
}

TEST(ConfigTest, TakesValuesLiterallyAndLinesOfEitherEnd) {
  struct Case {
    std::string_view text;
    std::string log;
  };
  // Quotes, "$", backquotes and a second "=" all stay in the value, while a CR before the LF
  // belongs to the line's end and goes.
  const Case cases[] = {
      {"LOG=$HOME/bbs.log\n", "$HOME/bbs.log"},
      {"LOG=\"bbs.log\"\n", "\"bbs.log\""},
      {"LOG=a=b\n", "a=b"},
      {"LOG=`date`;x\n", "`date`;x"},
      {"LOG=MAIL%m.LOG\n", "MAIL%m.LOG"},  // only MESSAGE_FILE is a pattern
      {"LOG=\\BBS\\BBS.LOG\r\n", "\\BBS\\BBS.LOG"},
      {"LOG=bbs.log", "bbs.log"},  // no line end at the end
      {"LOG=\n", ""},
  };
  for (const Case& c : cases) {
    // LOG set without LISTING would be a problem of its own, so LISTING gets a line before each
    // case.
    const std::string text = "LISTING=x\n" + std::string(c.text);
    const ConfigRead read = ParseConfig(text);
    EXPECT_EQ(Problems(read), "") << c.text;
    EXPECT_EQ(read.config.log, c.log) << c.text;
  }
}

TEST(ConfigTest, NamesEachBadLineByItsNumber) {
  struct Case {
    std::string_view text;
    std::string problems;
  };
  const Case cases[] = {
      {"# ok\nOLDMAL_DIR=x\n", "2: unknown name OLDMAL_DIR\n"},
      {"log=x\n", "1: unknown name log\n"},
      {"LOG =x\n", "1: unknown name LOG \n"},
      {" LOG=x\n", "1: unknown name  LOG\n"},
      {"\n\njust words\n", "3: no NAME=value: just words\n"},
      {"LOG=x\nLISTING=y\nLOG=z\n", "3: LOG set a second time\n"},
      {"LOG= x\nLISTING=y\n", "1: LOG begins or ends with a blank\n"},
      {"LOG=x\t\nLISTING=y\n", "1: LOG begins or ends with a blank\n"},
      {std::string_view("LOG=a\0b\n", 8), "1: a NUL byte in the line\n"},
      {"SYSOPKIT_ROOT=\n",
       "1: SYSOPKIT_ROOT must be a directory's absolute path (beginning with /)\n"},
      {"SYSOPKIT_ROOT=srv\n",
       "1: SYSOPKIT_ROOT must be a directory's absolute path (beginning with /)\n"},
      {"OLDMAIL_DIR=a\nAGED_DIR=b\nOLDMAIL_MONTHS=-1\n",
       "1: OLDMAIL_DIR is set, but OLDMAIL_MONTHS is empty or missing\n"
       "3: OLDMAIL_MONTHS must be a whole number of months from 0 to 32767\n"},
      {"OLDMAIL_MONTHS=32768\n",
       "1: OLDMAIL_MONTHS must be a whole number of months from 0 to 32767\n"},
      {"OLDMAIL_MONTHS=$10\n",
       "1: OLDMAIL_MONTHS must be a whole number of months from 0 to 32767\n"},
      {"MESSAGE_FILE=MAIL%M%D.MSG\nSPLIT_DIR=x\n",
       std::string("1: MESSAGE_FILE holds a % that begins none of the date fields ") + kDateFields +
           "\n"},
      {"MESSAGE_FILE=MAIL%\nSPLIT_DIR=x\n",
       std::string("1: MESSAGE_FILE holds a % that begins none of the date fields ") + kDateFields +
           "\n"},
      // A step's first setting set asks for the rest of it.
      {"OLDMAIL_DIR=a\nOLDMAIL_MONTHS=1\n",
       "1: OLDMAIL_DIR is set, but AGED_DIR is empty or missing\n"},
      {"MESSAGE_FILE=m\nSPLIT_DIR=\n",
       "1: MESSAGE_FILE is set, but SPLIT_DIR is empty or missing\n"},
      {"\nLOG=l\n", "2: LOG is set, but LISTING is empty or missing\n"},
      // The rest of a skipped step may stay as it is.
      {"OLDMAIL_DIR=\nAGED_DIR=b\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Problems(ParseConfig(c.text)), c.problems) << c.text;
  }
}

TEST(ConfigTest, ParametersAskForTheCheckAndTheConfig) {
  struct Case {
    std::vector<std::string> params;
    bool check;
    std::string config_path, error;
  };
  // In the error cases check keeps what was read before the error, and config_path is still the
  // default, as no name had been taken.
  const Case cases[] = {
      {{}, false, kDefaultConfigPath, ""},
      {{"--check"}, true, kDefaultConfigPath, ""},
      {{"--config", "/tmp/n.conf"}, false, "/tmp/n.conf", ""},
      {{"--config", "/tmp/n.conf", "--check"}, true, "/tmp/n.conf", ""},
      {{"--check", "--config", "--check"}, true, "--check", ""},  // a file's name as it is
      {{"--config"}, false, kDefaultConfigPath, "--config needs the config file's name after it"},
      {{"--check", "-c"}, true, kDefaultConfigPath, "unknown parameter -c"},
      {{"\\BBS\\NIGHTLY.CFG"}, false, kDefaultConfigPath, "unknown parameter \\BBS\\NIGHTLY.CFG"},
  };
  for (const Case& c : cases) {
    const NightParams night = ParseNightParams(c.params);
    // A failed case is labelled by its first parameter; the case with none has no element 0 to
    // show.
    const std::string shown = c.params.empty() ? "(none)" : c.params[0];
    EXPECT_EQ(night.check, c.check) << shown;
    EXPECT_EQ(night.config_path, c.config_path) << shown;
    EXPECT_EQ(night.error, c.error) << shown;
  }
}

TEST(ConfigTest, ExpandsTheDateFieldsOfAPattern) {
  struct Case {
    std::string_view pattern;
    int year, month, day;
    std::optional<std::string> name;
  };
  // The days of the year, worked out: 1 March is 59 + 1 = 60, or 61 in the leap year 2024, and 31
  // December 2024 is 334 + 31 + 1 = 366. An unknown field or a "%" at the end gives nothing at
  // all, not the part of the name before it.
  const Case cases[] = {
      {"MAIL%m%d.MSG", 2026, 12, 31, "MAIL1231.MSG"},
      {"MAIL%m%d.MSG", 2027, 1, 5, "MAIL0105.MSG"},
      {"%Y-%m-%d", 2027, 3, 9, "2027-03-09"},
      {"M%y%j", 2024, 3, 1, "M24061"},  // a leap year's 1 March
      {"M%y%j", 2023, 3, 1, "M23060"},
      {"M%j", 2024, 12, 31, "M366"},
      {"100%%", 2027, 1, 1, "100%"},
      {"plain", 2027, 1, 1, "plain"},
      {"%H", 2027, 1, 1, std::nullopt},
      {"end%", 2027, 1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    // Compares optionals, so a refused pattern (nullopt) is told apart from an empty name.
    EXPECT_EQ(ExpandDatePattern(c.pattern, c.year, c.month, c.day), c.name) << c.pattern;
  }
}

TEST(ConfigTest, AFileThatCannotBeReadIsOneProblemAndNoSettings) {
  ScopedTempDir dir;
  WriteFileBytes("nightly.conf", "LOG=x\nLISTING=y\n");
  // The file must read well first, so that the failures forced on it further down come from the
  // reading and not from its text.
  EXPECT_EQ(Problems(ReadConfigFile("nightly.conf")), "");
  EXPECT_EQ(ReadConfigFile("nightly.conf").config.log, "x");
  EXPECT_EQ(Problems(ReadConfigFile("missing.conf")),
            "0: cannot be read: No such file or directory\n");
  EXPECT_EQ(Problems(ReadConfigFile(".")),
            "0: cannot be read: not a regular file: it is a directory\n");
  // One byte over the limit. The bytes form a single comment line, which would parse without a
  // problem, so only the size test can give the one expected.
  WriteFileBytes("big.conf", std::string(kMaxConfigBytes + 1, '#'));
  EXPECT_EQ(Problems(ReadConfigFile("big.conf")),
            "0: cannot be read: larger than a config file can be\n");
  // A fault in the open reaches ReadConfigFile as a DosError, one in the read as errno; both must
  // end in the same single problem.
  for (const char* kind : {"open", "read"}) {
    FaultPlan plan = Failing(kind, 1, EIO);
    ScopedFaultPlan faults(plan);
    const ConfigRead read = ReadConfigFile("nightly.conf");
    // Shows that the planned fault was really met, so the error in the next check is its doing.
    EXPECT_TRUE(plan.injected) << kind;
    EXPECT_EQ(Problems(read), "0: cannot be read: Input/output error\n") << kind;
    // The file does set LOG, yet a failed read must hand back none of its settings.
    EXPECT_EQ(read.config.log, "") << kind;
  }
}

}  // namespace
}  // namespace sysopkit
