/*
 * Runs EraseFile on real files in a scratch directory: one erase reached through a DOS path, then
 * a table of refusals checked by their DOS error code.
 */
#include "common/files/erase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(Erase, EraseRemovesAClosedFile) {
  ScopedTempDir dir;
  ScopedEnv root("SYSOPKIT_ROOT", dir.path.c_str());
  mkdir("bbs", 0755);
  WriteFileBytes("bbs/sfile.fwd", "x");
  // The path starts at the root set above and must find bbs/sfile.fwd, though its case differs.
  EraseFile("\\BBS\\SFILE.FWD");
  EXPECT_FALSE(FileExists("bbs/sfile.fwd"));
}

TEST(Erase, EraseErrors) {
  ScopedTempDir dir;
  mkdir("sub", 0755);
  WriteFileBytes("readonly.mai", "keep", 0444);
  struct Case {
    const char* name;
    int code;
  };
  // A missing last part gives 2, a missing directory before it 3. READONLY.MAI must find the
  // lower-case file, or its code would be 2.
  const Case cases[] = {
      {"missing.mai", 2}, {"nodir\\missing.mai", 3}, {"readonly.mai", 5}, {"READONLY.MAI", 5},
      {"sub", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(DosCodeOf([&] { EraseFile(c.name); }), c.code) << c.name;
  // Refused although root may unlink anything here.
  EXPECT_EQ(ReadFileBytes("readonly.mai"), "keep");
  EXPECT_TRUE(FileExists("sub"));
}

}  // namespace
}  // namespace sysopkit
