/*
 * Turns the settings into an ordered list of steps, and looks at the host files behind their DOS
 * names before anything runs. PlanNight lays out the parameters of each step and CheckStep reads
 * them back by position, so the two must change together. The name checks share one path: MapName
 * gives the host path, FileKindHost says what stands there, and KindProblem words the result, an
 * empty string meaning no problem. The checks change nothing and keep no state between calls, so
 * their answer holds only for the moment they look.
 */
#include "nightly/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/file_kind.h"
#include "common/files/file_policy.h"
#include "common/host/host_dir.h"
#include "common/signals/process.h"

namespace sysopkit {
namespace {

// The host path of a DOS name, or the message of why it cannot be mapped
// (a directory on the way that cannot be read).
bool MapName(std::string_view name, std::string& host, std::string& problem) {
  // A DosError is caught here so that a name that cannot be mapped becomes a reason in the journal
  // instead of ending the run. On failure host is left as it was, so callers return before using
  // it.
  try {
    host = HostPath(name);
    return true;
  } catch (const DosError& error) {
    problem = ErrorMessageText(error);
    return false;
  }
}

std::string KindProblem(const FileKindFound& found, const std::string& host, bool directory) {
  if (found.kind == FileKind::kMissing) {
    const std::string what = directory ? "no such directory" : "no such file";
    // ENOENT and ENOTDIR simply mean that nothing is there. Another error, such as EACCES, means
    // the look itself failed, so its text is added to the reason.
    if (found.error != 0 && found.error != ENOENT && found.error != ENOTDIR)
      return what + " to be found (" + host + ": " + std::strerror(found.error) + ")";
    return what + " (" + host + ")";
  }
  if (directory && found.kind != FileKind::kDirectory) return "not a directory (" + host + ")";
  if (!directory && found.kind != FileKind::kRegular)
    return NotRegularReason(found.mode) + " (" + host + ")";
  return "";
}

}  // namespace

DosDate DayBefore(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  // Noon keeps a day of 23 or 25 hours from landing on the wrong date.
  local.tm_hour = 12;
  local.tm_min = 0;
  local.tm_sec = 0;
  // The day may become 0, which mktime puts right: 1 January 2027 turns into 0 January and then 31
  // December 2026.
  local.tm_mday -= 1;
  // The flag copied from today may be wrong for yesterday when the clock changed in between; -1
  // makes mktime work it out for that date.
  local.tm_isdst = -1;
  return DateOf(std::mktime(&local));
}

// A step whose first setting is empty stays in the list with skipped_by set, so it can still be
// reported in its place.
std::vector<Step> PlanNight(const NightlyConfig& config, const DosDate& yesterday) {
  std::vector<Step> steps;
  steps.push_back({StepKind::kAgeMail,
                   "agemove",
                   {config.oldmail_dir, config.oldmail_months, config.aged_dir},
                   config.oldmail_dir.empty() ? "OLDMAIL_DIR" : ""});
  std::string message_file;
  if (!config.message_file.empty()) {
    // A pattern that cannot be expanded is used as written. For 31 December, MAIL%m%d.MSG gives
    // MAIL1231.MSG.
    message_file =
        ExpandDatePattern(config.message_file, yesterday.year, yesterday.month, yesterday.day)
            .value_or(config.message_file);
  }
  steps.push_back({StepKind::kSplitMessages,
                   "msgsplit",
                   {message_file, config.split_dir},
                   config.message_file.empty() ? "MESSAGE_FILE" : ""});
  steps.push_back({StepKind::kListLog,
                   "logproc",
                   {config.log, config.listing},
                   config.log.empty() ? "LOG" : ""});
  // Without text files the loop below adds nothing, so one step is put in to carry the skip. Its
  // single empty parameter keeps params[0] valid.
  if (config.text_files.empty()) {
    steps.push_back({StepKind::kCleanText, "trailtrim", {""}, "TEXT_FILE"});
  }
  for (const std::string& file : config.text_files) {
    steps.push_back({StepKind::kCleanText, "trailtrim", {file}, ""});
  }
  return steps;
}

std::string DirectoryProblem(std::string_view name) {
  std::string host, problem;
  if (!MapName(name, host, problem)) return problem;
  return KindProblem(FileKindHost(host), host, true);
}

std::string FileProblem(std::string_view name) {
  std::string host, problem;
  if (!MapName(name, host, problem)) return problem;
  return KindProblem(FileKindHost(host), host, false);
}

std::string RewritableFileProblem(std::string_view name) {
  std::string host, problem;
  if (!MapName(name, host, problem)) return problem;
  const FileKindFound found = FileKindHost(host);
  if (std::string why = KindProblem(found, host, false); !why.empty()) return why;
  // This goes by the mode bits alone, so the answer is the same for root, who could write the file
  // anyway.
  if (IsReadOnlyMode(found.mode)) return "read-only (" + host + ")";
  return "";
}

std::string OutputFileProblem(std::string_view name) {
  std::string host, problem;
  if (!MapName(name, host, problem)) return problem;
  // The directory is checked first, since a file that does not exist yet can only be created in a
  // directory that does.
  const std::string dir = HostDirectoryOf(host);
  if (std::string why = KindProblem(FileKindHost(dir), dir, true); !why.empty()) return why;
  const FileKindFound found = FileKindHost(host);
  if (found.kind == FileKind::kMissing) return "";
  return RewritableFileProblem(name);
}

// Stops at the first problem, so a step has one reason at most. skipped_by is not looked at here;
// holding back a skipped step is left to the caller.
StepCheck CheckStep(const Step& step) {
  auto missing = [](const std::string& what, std::string_view name, const std::string& why) {
    return StepCheck{Readiness::kMissing, what + " " + std::string(name) + ": " + why};
  };
  switch (step.kind) {
    case StepKind::kAgeMail:
      if (std::string why = DirectoryProblem(step.params[0]); !why.empty())
        return missing("old-mail directory", step.params[0], why);
      // params[1], the number of months, is no name and is passed over.
      if (std::string why = DirectoryProblem(step.params[2]); !why.empty())
        return missing("directory for aged files", step.params[2], why);
      break;
    // Both directories come before the message file. A mistyped directory is thus a failure and
    // does not pass for a night without mail.
    case StepKind::kSplitMessages: {
      if (std::string why = DirectoryProblem(step.params[1]); !why.empty())
        return missing("directory for the messages", step.params[1], why);
      const std::string dir = DirPart(step.params[0]);
      // A bare file name has no directory part, and there is nothing more to check for it.
      if (!dir.empty()) {
        if (std::string why = DirectoryProblem(dir); !why.empty())
          return missing("directory of the message file", dir, why);
      }
      std::string host, problem;
      if (!MapName(step.params[0], host, problem))
        return missing("message file", step.params[0], problem);
      if (FileKindHost(host).kind == FileKind::kMissing)
        return {Readiness::kNothingToDo,
                "no message file " + step.params[0] + ", nothing to split"};
      // Something stands at the name by now, so this catches what is not a regular file, such as a
      // directory.
      if (std::string why = FileProblem(step.params[0]); !why.empty())
        return missing("message file", step.params[0], why);
      break;
    }
    case StepKind::kListLog:
      if (std::string why = FileProblem(step.params[0]); !why.empty())
        return missing("log", step.params[0], why);
      if (std::string why = OutputFileProblem(step.params[1]); !why.empty())
        return missing("listing", step.params[1], why);
      break;
    case StepKind::kCleanText:
      // The file is rewritten in place, so being readable is not enough, as it is for the log.
      if (std::string why = RewritableFileProblem(step.params[0]); !why.empty())
        return missing("text file", step.params[0], why);
      break;
  }
  return {};
}

std::string ArchiverProblem() {
  std::string host, problem;
  if (!MapName(kArchiverName, host, problem)) return problem;
  // The name is looked at twice, first as itself and then through any link, to tell a name that is
  // not there from a link that leads nowhere.
  const FileKindFound itself = FileKindHost(host, Links::kItself);
  if (itself.kind == FileKind::kMissing) return "missing (" + host + ")";
  const FileKindFound target = FileKindHost(host);
  if (itself.kind == FileKind::kLink && target.kind == FileKind::kMissing) {
    char to[4096];
    // readlink does not end the text with a null, so the string is built from the length it
    // returns. A target longer than 4095 bytes is cut.
    const ssize_t n = ::readlink(host.c_str(), to, sizeof to - 1);
    const std::string where = n > 0 ? std::string(to, static_cast<std::size_t>(n)) : "?";
    return "a link to " + where + ", which is missing (" + host + ")";
  }
  if (target.kind != FileKind::kRegular) return NotRegularReason(target.mode) + " (" + host + ")";
  // The path is tried as given, without a search of PATH; a regular file that may not be run ends
  // here.
  if (FindProgram({.argv = {host}, .lookup = ProgramLookup::kAsGiven}) != 0)
    return "no program that may be run (" + host + ")";
  return "";
}

std::string ProgramPath(const std::string& dir, const std::string& name) {
  const std::string beside = dir + "/" + name;
  // An empty dir would make the path "/agemove", in the root of the file system, so it must never
  // be chosen.
  if (!dir.empty() && FindProgram({.argv = {beside}, .lookup = ProgramLookup::kAsGiven}) == 0)
    return beside;
  // Nothing is looked up here: the bare name comes back even if PATH has no such program.
  return name;
}

}  // namespace sysopkit
