// Test support: a power cut at every moment of a run. The run's work goes
// through a recording table of the system-call seam (sys_calls.h) over a
// small tree; each call that changes a file or a directory of the tree, or
// syncs one, is played at once on a model of the disk that keeps two views:
// what the running system sees (now) and what a cut leaves for certain
// (durable). fsync of a file makes its data durable, fsync of a directory
// that directory's entries, syncfs everything.
//
// After each such call (and before the first) a cut may leave any of these
// states, which a check then judges:
//   "synced only"      entries and data as synced;
//   "entries, no data" every entry as now, file data as synced (a rename on
//                      the disk before the data it names);
//   "data, no entries" file data as now, entries as synced;
//   "one entry: OP"    the entries as synced and the one change OP, not yet
//                      synced, as well (each such change in turn).
// A file whose data was never synced holds nothing in a state that gives
// its data as synced. Directories are those of the tree; a run makes none.
//
// A run that starts programs which change the tree themselves (dosarc's
// arc) is recorded with other_programs: before each call through the seam,
// and once the work is done, the recorder takes in what the tree holds that
// the model does not (data written, names made, renamed, replaced or
// removed) as changes of "another program" that no sync has covered: the
// model never takes another program to have synced anything.
//
//   PowerCutRun run = RecordPowerCut(dir.path, [&] { return RunSomething(); });
//   EXPECT_EQ(FirstBrokenState(run, [&](const FileImage& disk) {
//               return OldOrNew(disk, "f.txt", old_bytes, new_bytes);
//             }), "");
//   EXPECT_EQ(ChangesNotDurable(run), "");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sysopkit {

// The files of the tree in one state: path under the root -> bytes.
using FileImage = std::map<std::string, std::string>;

// The disk as the model holds it: each directory's entries (name -> file)
// and each file's data.
struct ModelDisk {
  std::map<std::string, std::map<std::string, int>> dirs;
  std::map<int, std::string> data;
};

// One change of directory entries: a file named in one directory (create,
// link), a name taken away (unlink), or both at once (rename).
struct EntryChange {
  std::string op;                   // as the step names it
  std::string from_dir, from_name;  // the name taken away ("" for none)
  std::string to_dir, to_name;      // the name given ("" for none)
  int file = 0;
  std::vector<std::string> unsynced_dirs;  // its directories not synced since
};

// The model after one call of the run (step 0: before the first).
struct CutStep {
  std::string op;  // "rename(a.tmp -> a)", "fsync(out/)", "write(f, 12 bytes)"...
  ModelDisk now;
  ModelDisk durable;
  std::vector<EntryChange> pending;  // entry changes that no sync has covered
};

struct PowerCutRun {
  std::string root;  // the tree, as a full path
  std::vector<CutStep> steps;
  int code = 0;  // what the work gave
};

// A state that a cut after one step may leave.
struct CrashState {
  std::size_t step = 0;
  std::string op;
  std::string kind;  // "synced only", "entries, no data", ...
  FileImage files;
};

struct PowerCutOptions {
  // A rename or link of this name gives EXDEV, as from one file system to
  // another (the model keeps one disk, whose syncfs syncs both).
  std::string cross_device_from{};
  // The run starts programs that change the tree: their changes are taken
  // in, unsynced, before each call.
  bool other_programs = false;
};

// Runs work with every call through Sys() recorded and played on the model
// of the tree at root (taken as it is on disk, all of it durable). Gives the
// steps and work's result.
PowerCutRun RecordPowerCut(const std::string& root, const std::function<int()>& work,
                           const PowerCutOptions& options = {});

// Every state of every step, in order of the steps.
std::vector<CrashState> CrashStatesOf(const PowerCutRun& run);

// The files as the run left them for the running system.
FileImage FinalFiles(const PowerCutRun& run);

// A check of one state: "" when it holds, else what is wrong.
using CutCheck = std::function<std::string(const FileImage&)>;

// "" when check holds in every state; else the first state that breaks
// it: the step's number and call, the kind of state, what is wrong, and the
// files of that state (name and size).
std::string FirstBrokenState(const PowerCutRun& run, const CutCheck& check);

// "" when a cut after the last step loses nothing of what the run left (the
// synced-only state equals the final files); else what differs.
std::string ChangesNotDurable(const PowerCutRun& run);

// The checks of a state that the programs' promises are made of.

// The file at path holds old_bytes or new_bytes, whole.
std::string OldOrNew(const FileImage& disk, const std::string& path, const std::string& old_bytes,
                     const std::string& new_bytes);

// text stands whole in the file at path, or in one of the files in dir.
std::string InFileOrInDir(const FileImage& disk, const std::string& text, const std::string& path,
                          const std::string& dir);

// A file name with bytes, whole, in dir_a or in dir_b.
std::string InOneOf(const FileImage& disk, const std::string& name, const std::string& bytes,
                    const std::string& dir_a, const std::string& dir_b);

}  // namespace sysopkit
