/*
 * Writes files of chosen modes and checks that IsReadOnlyHost goes by the owner's write bit alone.
 */
#include "common/files/file_policy.h"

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

TEST(FilePolicy, IsReadOnlyHostLooksAtTheOwnerWriteBit) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    unsigned mode;
    bool read_only;
  };
  // The modes set the owner's bit against the others: 0466 lets group and others write and is
  // still read-only, while 0200 has nothing but the owner's write bit.
  const Case cases[] = {
      {"normal", 0644, false},      {"readonly", 0444, true}, {"owner_write_only", 0200, false},
      {"others_write", 0466, true}, {"nothing", 0000, true},
  };
  for (const Case& c : cases) {
    WriteFileBytes(c.name, "x", c.mode);
    EXPECT_EQ(IsReadOnlyHost(c.name), c.read_only) << c.name;
  }
  // A failed stat gives false, not an error.
  EXPECT_FALSE(IsReadOnlyHost("missing"));
}

}  // namespace
}  // namespace sysopkit
