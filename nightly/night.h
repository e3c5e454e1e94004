// The night's run and the check of its settings, each writing its lines to
// the journal (the standard output under systemd or cron).
//
// The run goes through the plan (plan.h) step by step. A step is checked
// first (CheckStep): what is missing fails it without running its program,
// a missing message file is a line of its own and no failure. Then its
// program runs, found beside us or on PATH (ProgramPath), with its
// parameters, the null device as its standard input and its standard output
// and error kept in memory; when it has ended, the step gets one line with
// what it did, counted from its output and its files (results.h), and, when
// it failed, its exit code and the DOS meaning. Its standard error is shown
// under that line, indented, as JournalLines gives it (its standard output
// too, when it failed and said nothing there). A failed step never stops the
// next. The last line says how the night went.
//
// The check changes nothing: it reads what the run would need, each name of
// the settings (SYSOPKIT_ROOT, the directories, the log, the listing, the
// text files), the programs and the archiver oldmail starts, and writes a
// line for each: "ok" or "WRONG" and why.
//
// Every name and byte of a program's output in these lines is escaped
// (message.h). SYSOPKIT_ROOT must be set, as the settings give it, before
// either is called: the programs and the checks map names by it.
#pragma once

#include <cstdio>
#include <string>

#include "common/host/dos_time.h"
#include "nightly/config.h"

namespace sysopkit {

// The exit codes of the job.
constexpr int kNightDone = 0;    // every step did its work (or had none to do)
constexpr int kNightFailed = 1;  // anything else

// Runs the night's steps of the settings read from config_name, with the
// programs of program_dir or PATH; yesterday names the message file. Settings
// read with a problem run nothing: a line for each problem, with its line
// number, and one that nothing was done. Gives kNightDone or kNightFailed.
int RunNight(const ConfigRead& read, const std::string& config_name, const DosDate& yesterday,
             const std::string& program_dir, std::FILE* out);

// Checks the settings read from config_name (its problems, with their line
// numbers, first) as RunNight would need them. Gives kNightDone when nothing
// is wrong, else kNightFailed.
int RunCheck(const ConfigRead& read, const std::string& config_name, const DosDate& yesterday,
             const std::string& program_dir, std::FILE* out);

}  // namespace sysopkit
