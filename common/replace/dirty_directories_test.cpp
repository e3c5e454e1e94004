/*
 * Checks that noted directories are merged by identity, synced once each and forgotten, and that a
 * failure still surfaces. Each test works in its own temporary directory and syncs under a
 * FaultPlan, whose trace gives the number of fsync calls. A result of 0 means the sync raised
 * nothing; one above 0 means it reported a failure.
 */
#include "common/replace/dirty_directories.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/fault_plan.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

long Count(const FaultPlan& plan, const char* kind) {
  return std::count(plan.trace.begin(), plan.trace.end(), kind);
}

// Many changes in two directories, one of them named two ways: two syncs.
void ChangeManyFilesInTwoDirectories(DirtyDirectories& dirty) {
  for (int i = 0; i < 50; ++i) {
    AddDirectoryOf(dirty, "a/f" + std::to_string(i), "A\\F");
    // "./a" never equals the noted "a" as text, so each of these calls gets past the path
    // comparison and is matched by file id.
    AddDirectoryOf(dirty, "./a/g" + std::to_string(i), "A\\G");
    AddDirectoryOf(dirty, "b/f" + std::to_string(i), "B\\F");
  }
}

TEST(DirtyDirectories, EachDirectoryIsSyncedOnceAndThenForgotten) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  DirtyDirectories dirty;
  FaultPlan plan;
  EXPECT_EQ(RunWithPlan(plan,
                        [&] {
                          ChangeManyFilesInTwoDirectories(dirty);
                          AddDirectoryOf(dirty, "top.txt", "TOP.TXT");
                          // An empty directory is noted as ".", so this merges with the entry for
                          // top.txt.
                          AddDirectory(dirty, "", "\\");
                          SyncDirectories(dirty);
                        }),
            0);
  EXPECT_EQ(Count(plan, "fsync"), 3);  // a, b and the current directory
  EXPECT_TRUE(dirty.dirs.empty());
  FaultPlan again;
  EXPECT_EQ(RunWithPlan(again, [&] { SyncDirectories(dirty); }), 0);
  EXPECT_EQ(Count(again, "fsync"), 0);
}

// A failed sync is reported, after the others were tried.
TEST(DirtyDirectories, AFailedSyncIsReportedAfterEveryDirectoryIsTried) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  for (int err : kFaultErrnos) {
    for (const char* kind : {"open", "fsync", "close"}) {
      SCOPED_TRACE(std::string(kind) + " failing with " + std::to_string(err));
      // Fresh for each round: SyncDirectories empties the list even when it raises.
      DirtyDirectories dirty;
      FaultPlan plan = Failing(kind, 1, err);
      EXPECT_GT(RunWithPlan(plan,
                            [&] {
                              ChangeManyFilesInTwoDirectories(dirty);
                              SyncDirectories(dirty);
                            }),
                0);
      EXPECT_TRUE(plan.injected);
      // A failed open leaves a without an fsync, so only b's is traced; a failing fsync or close
      // still leaves one for each.
      EXPECT_EQ(Count(plan, "fsync"), kind == std::string("open") ? 1 : 2);
    }
  }
}

TEST(DirtyDirectories, AMissingDirectoryIsReported) {
  ScopedTempDir dir;
  DirtyDirectories dirty;
  // With no directory to look at, the entry has no id and is kept by its path; the error comes
  // only at the sync.
  AddDirectoryOf(dirty, "gone/f", "GONE\\F");
  FaultPlan plan;
  EXPECT_GT(RunWithPlan(plan, [&] { SyncDirectories(dirty); }), 0);
}

}  // namespace
}  // namespace sysopkit
