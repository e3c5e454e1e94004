/*
 * Runs the night's steps one after another, or checks what they would need, and reports on out.
 * RunNight takes the steps from PlanNight, tests each with CheckStep and gives the ready ones to
 * RunStep, which runs the program through RunKept and makes its line from the program's output and
 * from the files it worked on. RunCheck walks the same plan without running a step and counts what
 * is wrong. Both return kNightDone or kNightFailed, and a failed step does not keep the later ones
 * from their turn.
 */
#include "nightly/night.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/signals/ctrl_break.h"
#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/host/dos_name.h"
#include "common/files/dir_search.h"
#include "common/files/file_kind.h"
#include "common/host/message.h"
#include "common/signals/process.h"
#include "nightly/plan.h"
#include "nightly/results.h"

namespace sysopkit {
namespace {

constexpr const char* kJobName = "sysopkit-nightly";

// Escapes the line itself, so callers pass names as they are. The flush brings a finished step's
// line out before the next program starts, which may run for long.
void WriteLine(std::FILE* out, std::string_view line) {
  std::fprintf(out, "%s\n", EscapeUnprintable(line).c_str());
  std::fflush(out);
}

// Lines already escaped (JournalLines), indented under their step's line.
void WriteOutputLines(std::FILE* out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(out, "    %s\n", line.c_str());
  std::fflush(out);
}

// A program that ran with its output kept.
struct Ran {
  int start_error = 0;  // the errno of why it did not start, or 0
  // Means something only when start_error is 0; otherwise there was no program to end.
  ProgramEnd end;
  std::string out;
  std::string err;
};

// The file's present size tells how much to read, so this gives the whole output only once the
// program has ended. A bad descriptor, a failed fstat and an empty file all give "".
std::string ReadAllCaptured(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return "";
  return ReadCaptured(fd, static_cast<std::size_t>(st.st_size));
}

// Keeps the two outputs apart in files of their own and reads them after the wait, so nothing has
// to be drained while the program runs.
Ran RunKept(const std::string& program, const std::vector<std::string>& params) {
  Ran ran;
  Descriptor out(CaptureFile());
  Descriptor err(CaptureFile());
  // Both files must be there before anything starts. Without them the program counts as one that
  // did not start, with errno as the reason.
  if (out.fd < 0 || err.fd < 0) {
    ran.start_error = errno;
    return ran;
  }
  ProgramStart start;
  start.argv.push_back(program);
  start.argv.insert(start.argv.end(), params.begin(), params.end());
  // A name without a "/" is looked up on PATH; one with a "/" is run as it stands.
  start.lookup =
      program.find('/') == std::string::npos ? ProgramLookup::kOnPath : ProgramLookup::kAsGiven;
  start.in = kNullDevice;
  start.out = out.fd;
  start.err = err.fd;
  pid_t pid = -1;
  ran.start_error = StartProgram(start, pid);
  if (ran.start_error != 0) return ran;
  ran.end = WaitForProgram(pid);
  ran.out = ReadAllCaptured(out.fd);
  ran.err = ReadAllCaptured(err.fd);
  return ran;
}

bool Succeeded(const Ran& ran) { return ran.start_error == 0 && ran.end.result == 0; }

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The host path of a DOS name, "" when it cannot be mapped.
std::string HostOf(std::string_view name) {
  try {
    return HostPath(name);
  } catch (const DosError&) {
    return "";
  }
}

// A directory that cannot be listed counts as one without names. The names serve only the count in
// a step's line and do not decide whether the step did its work.
std::vector<std::string> NamesIn(const std::string& host_dir, const std::string& name) {
  try {
    return DirectoryNamesHost(host_dir, "search", name);
  } catch (const DosError&) {
    return {};
  }
}

// Runs one step that passed its check; gives whether it did its work.
bool RunStep(const Step& step, const std::string& program_dir, std::FILE* out) {
  // step.params is indexed with no test of its size, so a step must carry what its kind uses:
  // params[0] for each kind, params[1] for a split or a listing, params[2] for aged mail.
  const std::string head = step.program + " " + step.params[0] + ": ";
  const std::string program = ProgramPath(program_dir, step.program);
  std::vector<std::string> before;
  std::size_t blank_lines = 0;
  // This list and the count of blank lines must be taken before the program runs, because it
  // changes what they are taken from. Moved files are found as names that have gone since, cleaned
  // lines as the blank ones that stood at the file's end.
  if (step.kind == StepKind::kAgeMail) before = NamesIn(HostOf(step.params[0]), step.params[0]);
  if (step.kind == StepKind::kCleanText) {
    if (auto count = CountTextLines(HostOf(step.params[0]))) blank_lines = count->trailing_blank;
  }

  const Ran ran = RunKept(program, step.params);
  if (ran.start_error != 0) {
    WriteLine(out,
              head + "FAILED, " + program + " cannot be run: " + std::strerror(ran.start_error));
    return false;
  }
  // Starts from the program's own result; the cases below can only turn it to false.
  bool done = Succeeded(ran);
  std::string what;
  switch (step.kind) {
    case StepKind::kAgeMail: {
      // With 3 names gone and 12 files in the program's output the line reads "3 of 12 files moved
      // to" and the directory. It is made for a failed program too, which may have moved some
      // files before it stopped.
      const std::size_t gone = NamesGone(before, NamesIn(HostOf(step.params[0]), step.params[0]));
      what = std::to_string(gone) + " of " + Plural(AgemoveFilesListed(ran.out), "file", "files") +
             " moved to " + step.params[2];
      break;
    }
    case StepKind::kSplitMessages: {
      what = Plural(MsgsplitFilesWritten(ran.out), "message", "messages") +
             " split into files in " + step.params[1];
      const std::string host = HostOf(step.params[0]);
      // A good end is not enough for a split: the message file must be gone as well, and one that
      // is still there fails the step. A name with no host path is not tested.
      if (done && !host.empty() && FileKindHost(host, Links::kItself).kind != FileKind::kMissing) {
        what += "; FAILED, the message file was kept";
        done = false;
      }
      break;
    }
    case StepKind::kListLog:
      // After a failed program what stays empty, so the step's line goes straight to FAILED.
      if (done) {
        const auto count = CountTextLines(HostOf(step.params[1]));
        what = count ? Plural(count->not_empty, "message line", "message lines") + " listed in " +
                           step.params[1]
                     : "FAILED, the listing " + step.params[1] + " cannot be read";
        if (!count) done = false;
      }
      break;
    case StepKind::kCleanText:
      if (done) what = Plural(blank_lines, "line", "lines") + " cleaned";
      break;
  }
  // Asks about the program and not about done: a kept message file or an unreadable listing has
  // put its own FAILED into what already. A count made before the failure stays in front, as in "3
  // of 12 files moved to X; FAILED, ...".
  if (!Succeeded(ran)) what += (what.empty() ? "" : "; ") + ("FAILED, " + FailedEndText(ran.end));
  WriteLine(out, head + what);
  // Error output is passed on even after success. Standard output follows only when the program
  // failed and its error output is empty, so that a failure is not left without the program's own
  // words.
  WriteOutputLines(out, JournalLines(ran.err));
  if (!Succeeded(ran) && ran.err.empty()) WriteOutputLines(out, JournalLines(ran.out));
  return done;
}

// One line of the check; gives whether it is a problem.
bool Finding(std::FILE* out, std::string_view what, const std::string& problem,
             const std::string& ok_note = "") {
  // An empty problem is the good case, and ok_note is shown only there. Callers add the returned
  // bool to their count, true as 1.
  if (problem.empty()) {
    WriteLine(out, "ok      " + std::string(what) + (ok_note.empty() ? "" : ": " + ok_note));
    return false;
  }
  WriteLine(out, "WRONG   " + std::string(what) + ": " + problem);
  return true;
}

// "config FILE line N: what is wrong".
std::string ConfigProblemLine(const ConfigProblem& problem, const std::string& config_name) {
  return "config " + config_name +
         (problem.line > 0 ? " line " + std::to_string(problem.line) : "") + ": " + problem.text;
}

}  // namespace

int RunNight(const ConfigRead& read, const std::string& config_name, const DosDate& yesterday,
             const std::string& program_dir, std::FILE* out) {
  if (!read.problems.empty()) {
    // A night on settings that are not what the sysop meant does nothing.
    for (const ConfigProblem& problem : read.problems)
      WriteLine(out, std::string(kJobName) + ": " + ConfigProblemLine(problem, config_name));
    WriteLine(out, std::string(kJobName) + ": nothing done (" + kJobName + " --check says more)");
    return kNightFailed;
  }
  // steps counts what was not skipped, including steps with nothing to do. Of five steps with one
  // skipped and one failed, the last line says "1 of 4 steps FAILED"; with all of them skipped it
  // says "0 steps, every one done" and the night counts as done.
  std::size_t steps = 0, failed = 0;
  for (const Step& step : PlanNight(read.config, yesterday)) {
    // At this point no step's program is running, since RunStep waits for the one it started.
    CheckBreak();
    if (!step.skipped_by.empty()) {
      WriteLine(out, step.program + ": skipped, " + step.skipped_by + " is empty");
      continue;
    }
    ++steps;
    // Checked when its turn comes and not for all steps at the start, so the check sees what the
    // earlier steps left behind.
    const StepCheck check = CheckStep(step);
    bool done = true;
    if (check.readiness == Readiness::kMissing) {
      WriteLine(out, step.program + " " + step.params[0] + ": FAILED, " + check.why);
      done = false;
    } else if (check.readiness == Readiness::kNothingToDo) {
      // done stays true: having nothing to do is no failure.
      WriteLine(out, step.program + ": " + check.why);
    } else {
      done = RunStep(step, program_dir, out);
    }
    if (!done) ++failed;
  }
  CheckBreak();
  if (failed == 0) {
    WriteLine(out,
              std::string(kJobName) + ": " + Plural(steps, "step", "steps") + ", every one done");
    return kNightDone;
  }
  WriteLine(out, std::string(kJobName) + ": " + std::to_string(failed) + " of " +
                     Plural(steps, "step", "steps") + " FAILED");
  return kNightFailed;
}

int RunCheck(const ConfigRead& read, const std::string& config_name, const DosDate& yesterday,
             const std::string& program_dir, std::FILE* out) {
  std::size_t wrong = 0;
  if (read.problems.empty()) Finding(out, "config " + config_name, "");
  for (const ConfigProblem& problem : read.problems) {
    WriteLine(out, "WRONG   " + ConfigProblemLine(problem, config_name));
    ++wrong;
  }
  // Recognised by the words that ReadConfigFile puts first, so the two texts must agree. Such a
  // read holds no settings to check; after mere bad lines, the settings that were kept are still
  // looked at.
  const bool unreadable = !read.problems.empty() && read.problems[0].line == 0 &&
                          read.problems[0].text.starts_with("cannot be read");
  if (!unreadable) {
    const NightlyConfig& config = read.config;
    const char* root = std::getenv("SYSOPKIT_ROOT");
    // The config's root, if it gives one, is in the environment by now, as main put it there. A
    // variable that is unset or empty is checked as "/".
    const std::string root_name = root != nullptr && *root != '\0' ? root : "/";
    const FileKindFound root_kind = FileKindHost(root_name);
    wrong += Finding(out, "SYSOPKIT_ROOT " + root_name,
                     root_kind.kind == FileKind::kDirectory ? "" : "no such directory",
                     config.root ? "" : "not set in the config, as the environment has it");
    for (const Step& step : PlanNight(config, yesterday)) {
      if (!step.skipped_by.empty()) {
        // The result is not added to wrong: an empty problem gives false, and a skipped step is no
        // mistake.
        Finding(out, step.skipped_by, "", std::string("empty, so ") + step.program + " is not run");
        continue;
      }
      switch (step.kind) {
        case StepKind::kAgeMail:
          wrong += Finding(out, "OLDMAIL_DIR " + step.params[0], DirectoryProblem(step.params[0]));
          wrong += Finding(out, "AGED_DIR " + step.params[2], DirectoryProblem(step.params[2]));
          break;
        case StepKind::kSplitMessages: {
          const std::string dir = DirPart(step.params[0]);
          std::string problem = dir.empty() ? "" : DirectoryProblem(dir);
          std::string note;
          // The file is looked at only when its directory has no problem. A missing file gives a
          // note and not a problem, since a day may bring no mail; one that is there must pass
          // FileProblem.
          if (problem.empty()) {
            const std::string host = HostOf(step.params[0]);
            const bool there = !host.empty() && FileKindHost(host).kind != FileKind::kMissing;
            if (there) problem = FileProblem(step.params[0]);
            note = "yesterday's " + step.params[0] +
                   (there ? " is there" : " is not there (no mail may have come)");
          }
          wrong += Finding(out, "MESSAGE_FILE " + config.message_file, problem, note);
          wrong += Finding(out, "SPLIT_DIR " + step.params[1], DirectoryProblem(step.params[1]));
          break;
        }
        case StepKind::kListLog:
          wrong += Finding(out, "LOG " + step.params[0], FileProblem(step.params[0]));
          wrong += Finding(out, "LISTING " + step.params[1], OutputFileProblem(step.params[1]));
          break;
        case StepKind::kCleanText:
          wrong +=
              Finding(out, "TEXT_FILE " + step.params[0], RewritableFileProblem(step.params[0]));
          break;
      }
    }
    std::vector<std::string> programs;
    // Steps that share a program give one finding for it, in the order they first name it.
    for (const Step& step : PlanNight(config, yesterday)) {
      if (!step.skipped_by.empty()) continue;
      if (std::find(programs.begin(), programs.end(), step.program) == programs.end())
        programs.push_back(step.program);
    }
    for (const std::string& name : programs) {
      const std::string path = ProgramPath(program_dir, name);
      // FindProgram gives 0 for a program it found. A path equal to the bare name has no directory
      // in it, so the finding says "on PATH", which is where RunKept has such a name looked up.
      const bool found = FindProgram({.argv = {path}}) == 0;
      wrong += Finding(out, "program " + name,
                       found ? "" : "not beside " + std::string(kJobName) + " nor on PATH",
                       path == name ? "on PATH" : path);
    }
    const std::string archiver = ArchiverProblem();
    // A problem with the archiver counts like the others, so it is enough by itself to end the
    // check with kNightFailed.
    wrong += Finding(out, "archiver " + std::string(kArchiverName),
                     archiver.empty() ? ""
                                      : archiver +
                                            "; oldmail's A and D then do nothing (make it with "
                                            "ln -s \"$(command -v dosarc)\")");
  }
  if (wrong == 0) {
    WriteLine(out, std::string(kJobName) + " --check: nothing wrong");
    return kNightDone;
  }
  WriteLine(out,
            std::string(kJobName) + " --check: " + Plural(wrong, "thing", "things") + " wrong");
  return kNightFailed;
}

}  // namespace sysopkit
