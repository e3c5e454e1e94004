/*
 * Tries the power-cut checker on small file protocols whose fate under a cut is known: a sound one
 * must pass in every state, and a broken one must yield a state that fails. Each test enters a
 * temporary directory, records a run with RecordPowerCut, and judges the recording through its
 * crash states and its end state. Starting files are written before the recording, so the model
 * holds them as durable from step 0. The protocols use relative names, which resolve because
 * ScopedTempDir makes its directory the current one.
 */
#include "common/testing/power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/host/sys_calls.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

// The protocols the checker is tried on, each a few calls through Sys() as a
// service makes them; the broken ones are the two faults a cut must show.

void WriteNew(const std::string& path, const std::string& bytes, bool sync) {
  // A failed ASSERT returns from this helper alone. The test is marked as failed, but the calling
  // protocol goes on with its next call.
  const int fd = Sys().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Sys().write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Without the sync the bytes exist just in the running system's view, and a state that takes
  // data as synced shows the new file with 0 bytes.
  if (sync) {
    ASSERT_EQ(Sys().fsync(fd), 0);
  }
  ASSERT_EQ(Sys().close(fd), 0);
}

void SyncDirectory(const std::string& dir) {
  // A directory can be opened only for reading, and that is enough for fsync. The sync covers the
  // names in it, not the data of the files they name.
  const int fd = Sys().open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Sys().fsync(fd), 0);
  ASSERT_EQ(Sys().close(fd), 0);
}

void SyncAll() {
  // syncfs acts on the whole file system that holds the descriptor, so the current directory
  // serves for all files and directories of the tree.
  const int fd = Sys().open(".", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Sys().syncfs(fd), 0);
  ASSERT_EQ(Sys().close(fd), 0);
}

// The new copy synced, renamed over the file, the directory synced.
void Replace(const std::string& name, const std::string& bytes) {
  // The data must be durable before the rename: from then on the name may reach the disk at any
  // moment, and it has to find all the bytes there.
  WriteNew(name + ".tmp", bytes, true);
  ASSERT_EQ(Sys().rename((name + ".tmp").c_str(), name.c_str(), 0), 0);
  SyncDirectory(".");
}

// Broken: the rename comes before anything is synced.
void ReplaceRenamingBeforeSync(const std::string& name, const std::string& bytes) {
  WriteNew(name + ".tmp", bytes, false);
  ASSERT_EQ(Sys().rename((name + ".tmp").c_str(), name.c_str(), 0), 0);
  // This makes the end state durable, so ChangesNotDurable finds nothing here either. The fault
  // shows in the states between the rename and this call.
  SyncAll();
}

// The copy synced and its directory, then the erase and its directory.
void Move(const std::string& name, const std::string& from, const std::string& to) {
  WriteNew(to + "/" + name, ReadFileBytes(from + "/" + name), true);
  // The copy's name must be durable before the erase. Until the erase is synced a cut may leave
  // the file in both directories, which InOneOf accepts.
  SyncDirectory(to);
  ASSERT_EQ(Sys().unlink((from + "/" + name).c_str()), 0);
  SyncDirectory(from);
}

// Broken: the erase comes before the copy is synced.
void MoveErasingBeforeSync(const std::string& name, const std::string& from,
                           const std::string& to) {
  WriteNew(to + "/" + name, ReadFileBytes(from + "/" + name), false);
  // If this change alone reaches the disk, the file is in neither directory. If both entries do
  // without the data, the copy in the target directory is empty.
  ASSERT_EQ(Sys().unlink((from + "/" + name).c_str()), 0);
  SyncAll();
}

// The sizes, 10 and 28 bytes, are quoted in the expected messages below, so a change of either
// text must be carried over there.
const std::string kOld = "old line\r\n";
const std::string kNew = "new line one\r\nnew line two\r\n";

struct ReplaceCase {
  const char* name;
  void (*protocol)(const std::string&, const std::string&);
  // True when every crash state must pass the check, false when at least one must fail it.
  bool holds;
};

TEST(PowerCut, AReplaceHoldsOnlyWhenTheCopyIsSyncedBeforeItsRename) {
  const ReplaceCase cases[] = {
      {"synced, renamed, directory synced", Replace, true},
      {"renamed before syncing", ReplaceRenamingBeforeSync, false},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    WriteFileBytes("f.txt", kOld);
    const PowerCutRun run = RecordPowerCut(dir.path, [&] {
      c.protocol("f.txt", kNew);
      return 0;
    });
    const std::string broken = FirstBrokenState(run, [&](const FileImage& disk) {
      const std::string wrong = OldOrNew(disk, "f.txt", kOld, kNew);
      if (!wrong.empty()) return wrong;
      // A cut may leave the temporary copy beside f.txt, but no other extra file. Both arms are
      // std::string because the lambda states no return type, so its returns must agree.
      return disk.size() == 1 || disk.count("f.txt.tmp") == 1 ? std::string()
                                                              : std::string("stray files");
    });
    // For a broken protocol an empty result is the failure: it would mean that the checker missed
    // the fault.
    EXPECT_EQ(broken.empty(), c.holds) << c.name << ": " << broken;
    EXPECT_EQ(ChangesNotDurable(run), "") << c.name;
    // This reads the real file: recorded calls also take effect on the tree itself, not just in
    // the model.
    EXPECT_EQ(ReadFileBytes("f.txt"), kNew) << c.name;
  }
}

TEST(PowerCut, AMoveHoldsOnlyWhenTheCopyIsSyncedBeforeTheErase) {
  struct Case {
    const char* name;
    void (*protocol)(const std::string&, const std::string&, const std::string&);
    bool holds;
  };
  const Case cases[] = {
      {"copy synced, then the erase", Move, true},
      {"erased before the copy is synced", MoveErasingBeforeSync, false},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    // The directories are made ahead of the recording, since the model takes its directories from
    // the tree as it finds it.
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    WriteFileBytes("in/a.msg", kNew);
    const PowerCutRun run = RecordPowerCut(dir.path, [&] {
      c.protocol("a.msg", "in", "out");
      return 0;
    });
    const std::string broken = FirstBrokenState(
        run, [&](const FileImage& disk) { return InOneOf(disk, "a.msg", kNew, "in", "out"); });
    EXPECT_EQ(broken.empty(), c.holds) << c.name << ": " << broken;
    EXPECT_EQ(ChangesNotDurable(run), "") << c.name;
  }
}

TEST(PowerCut, NamesTheCutAndTheStateItFound) {
  ScopedTempDir dir;
  WriteFileBytes("f.txt", kOld);
  const PowerCutRun run = RecordPowerCut(dir.path, [&] {
    ReplaceRenamingBeforeSync("f.txt", kNew);
    return 0;
  });
  // create, write, rename, syncfs after the state before the run.
  ASSERT_EQ(run.steps.size(), 5u);
  // Index 0 is the state before the run, so the create is 1, the write 2, the rename 3 and the
  // syncfs 4. Opening "." and the closes add no steps.
  EXPECT_EQ(run.steps[2].op, "write(f.txt.tmp, 28 bytes)");
  // Up to step 2 f.txt still names the old file in every state. At step 3 the synced-only state is
  // still the old one, but with the entries as now f.txt names a file whose data was never synced,
  // hence 0 bytes.
  EXPECT_EQ(FirstBrokenState(
                run, [&](const FileImage& disk) { return OldOrNew(disk, "f.txt", kOld, kNew); }),
            "a cut after step 3 of 4, rename(f.txt.tmp -> f.txt), state entries, no data: "
            "\"f.txt\" holds 0 "
            "bytes, neither the old 10 nor the new 28; the files: f.txt (0)");
}

TEST(PowerCut, EachUnsyncedEntryChangeReachesTheDiskAlone) {
  ScopedTempDir dir;
  WriteFileBytes("a", "A");
  WriteFileBytes("b", "B");
  const PowerCutRun run = RecordPowerCut(dir.path, [&] {
    EXPECT_EQ(Sys().rename("a", "c", 0), 0);
    EXPECT_EQ(Sys().unlink("b"), 0);
    return 0;
  });
  std::vector<FileImage> alone;
  for (const CrashState& state : CrashStatesOf(run)) {
    // Step 2 follows both calls, so two changes are pending and each gives one state. The kind
    // ends with the change's own text, so the prefix alone is compared.
    if (state.step == 2 && state.kind.starts_with("one entry: ")) alone.push_back(state.files);
  }
  // The rename alone leaves b in place and turns a into c; the unlink alone leaves just a. The
  // order is that of the calls.
  EXPECT_EQ(alone, (std::vector<FileImage>{{{"b", "B"}, {"c", "A"}}, {{"a", "A"}}}));
  // Neither change is synced: the run's result is not durable.
  EXPECT_EQ(ChangesNotDurable(run),
            "after the run, a cut leaves a (1), b (1) where the run left c (1); not synced: "
            "rename(a -> c); "
            "not synced: unlink(b)");
}

TEST(PowerCut, AFileSyncedHasItsDataButNotItsNameUntilItsDirectoryIs) {
  ScopedTempDir dir;
  const PowerCutRun run = RecordPowerCut(dir.path, [&] {
    WriteNew("n.txt", kNew, true);
    return 0;
  });
  const FileImage none;
  const FileImage made{{"n.txt", kNew}};
  const CutStep& last = run.steps.back();
  EXPECT_EQ(last.op, "fsync(n.txt)");
  std::map<std::string, FileImage> at_end;
  for (const CrashState& state : CrashStatesOf(run)) {
    // Keeps the states of the last step, keyed by kind. The kinds differ there, because a single
    // entry change is pending.
    if (state.step + 1 == run.steps.size()) at_end[state.kind] = state.files;
  }
  EXPECT_EQ(at_end["synced only"], none);
  // The bytes are on the disk, but no directory entry leads to them, so the image has no file.
  EXPECT_EQ(at_end["data, no entries"], none);
  EXPECT_EQ(at_end["entries, no data"], made);
  EXPECT_EQ(at_end["one entry: create(n.txt)"], made);
  EXPECT_NE(ChangesNotDurable(run), "");
}

// Another program's replace (a copy renamed over the file, nothing synced)
// is taken in at the next call through the seam, unsynced: until the run
// syncs the file and its directory, a cut may leave the file empty.
TEST(PowerCut, AnotherProgramsChangesAreTakenInUnsynced) {
  ScopedTempDir dir;
  WriteFileBytes("f.txt", kOld);
  WriteFileBytes("gone.txt", "x");
  const std::string command = "printf 'new' > f.new && mv f.new f.txt && mv gone.txt kept.txt";
  const PowerCutRun run = RecordPowerCut(dir.path,
                                         [&] {
                                           // The shell's changes bypass Sys(), so the recorder
                                           // meets just their outcome at the open below. By then
                                           // f.new is gone, and the copy with its rename appears
                                           // as one replace.
                                           EXPECT_EQ(std::system(command.c_str()), 0);
                                           // A descriptor opened for reading is enough, as fsync
                                           // covers the file's data whoever wrote it.
                                           const int fd = Sys().open("f.txt", O_RDONLY, 0);
                                           EXPECT_GE(fd, 0);
                                           EXPECT_EQ(Sys().fsync(fd), 0);
                                           EXPECT_EQ(Sys().close(fd), 0);
                                           SyncDirectory(".");
                                           return 0;
                                         },
                                         {.other_programs = true});
  ASSERT_GE(run.steps.size(), 4u);
  EXPECT_EQ(run.steps[1].op, "another program: replace(f.txt)");
  EXPECT_EQ(run.steps[2].op, "another program: rename(gone.txt -> kept.txt)");
  // The replace and the rename of gone.txt are separate steps, so gone.txt still has its old name
  // at step 1.
  EXPECT_EQ(FirstBrokenState(
                run, [&](const FileImage& disk) { return OldOrNew(disk, "f.txt", kOld, "new"); }),
            "a cut after step 1 of 4, another program: replace(f.txt), state entries, no data: "
            "\"f.txt\" holds 0 bytes, neither the old 10 nor the new 3; the files: f.txt (0), "
            "gone.txt (1)");
  EXPECT_EQ(FinalFiles(run), (FileImage{{"f.txt", "new"}, {"kept.txt", "x"}}));
  // One directory sync covers both entry changes. kept.txt needs no sync of its own, since its
  // data was durable from the start.
  EXPECT_EQ(ChangesNotDurable(run), "");
}

}  // namespace
}  // namespace sysopkit
