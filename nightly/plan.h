// The plan of a night: which of the suite's programs run, in which order,
// with which parameters, and what must be there before each runs.
//
// The steps come in a fixed order, one for each part of the settings
// (config.h): agemove ages the old mail out, msgsplit splits yesterday's
// message file, logproc condenses the log into its listing, and trailtrim
// cleans each text file, one step a file. A step whose first setting is
// empty is skipped. The programs are passed the names as the settings write
// them (DOS names as a rule, mapped by each program under SYSOPKIT_ROOT);
// the checks here map them the same way (HostPath, dos_name.h), so
// SYSOPKIT_ROOT must be set as the programs will get it.
//
// The checks catch what the programs themselves pass over in silence: a
// missing directory of agemove (it moves nothing and ends with 0), a missing
// log of logproc (its "Not a Valid file name!" and 0), a missing message
// file of msgsplit (it ends quietly; for the night no mail may have come).
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/dos_time.h"
#include "nightly/config.h"

namespace sysopkit {

enum class StepKind { kAgeMail, kSplitMessages, kListLog, kCleanText };

struct Step {
  StepKind kind;
  std::string program;              // the suite's program that does it
  std::vector<std::string> params;  // its parameters; the first is the name its line shows
  std::string skipped_by;           // the empty setting that skips it, or "" to run it
};

// The local date of the day before the time now.
DosDate DayBefore(std::time_t now);

// The night's steps for the settings, yesterday's date giving the name of
// the message file. The settings must have been read without a problem.
std::vector<Step> PlanNight(const NightlyConfig& config, const DosDate& yesterday);

// What a check of the names of a step found.
enum class Readiness {
  kReady,        // everything is there: run it
  kMissing,      // a name it needs is missing or wrong: a failure of the night
  kNothingToDo,  // there is no work for it (no message file): not a failure
};

struct StepCheck {
  Readiness readiness = Readiness::kReady;
  std::string why;  // for kMissing and kNothingToDo: what is missing, unescaped
};

// Looks at the names a step needs before it runs, changing nothing.
StepCheck CheckStep(const Step& step);

// What is wrong with a name that must be a directory, a regular file, or a
// file to be rewritten in place (a regular file whose owner may write it),
// or a file to be written (its directory there, and the file, when there,
// one to be rewritten): "" when nothing is, else the reason with the host
// path the name maps to ("no such directory (/srv/bbs/AGED)"). Nothing is
// changed.
std::string DirectoryProblem(std::string_view name);
std::string FileProblem(std::string_view name);
std::string RewritableFileProblem(std::string_view name);
std::string OutputFileProblem(std::string_view name);

// The DOS name of the archiver oldmail starts.
constexpr std::string_view kArchiverName = "\\BBS\\PKARC.COM";

// What is wrong with the archiver at kArchiverName: "" when it leads to a
// program that may be run, else what it is (missing, a link to a missing
// file, no program).
std::string ArchiverProblem();

// The path of a program of the suite: the one in dir (where the running
// program stands) when that may be run, else the bare name, looked for in
// PATH.
std::string ProgramPath(const std::string& dir, const std::string& name);

}  // namespace sysopkit
