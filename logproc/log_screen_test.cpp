#include "logproc/log_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using Lines = std::vector<std::string>;

// The run on the screen model alone (no terminal, so "" is the standard
// output that is no terminal): the screen's rows and the listing's file.
TEST(LogScreenTest, TheListingGoesToTheScreenOrTheFileItsParametersName) {
  const std::string kt = "03/15-0934MKT 1231 x";
  const std::string kLog = Crlf({"03/15-0930C1 KB0TFC traffic", kt});
  struct Case {
    Lines params;
    Lines rows;  // rows 1 to 4
    std::string listing;
  };
  const Case cases[] = {
      {{"bbs.log"}, {"", "", kt + " KB0TFC", ""}, ""},
      {{"BBS.LOG", "list.txt"}, {"", "", "", ""}, Crlf({"", "", kt + " KB0TFC", ""})},
      {{"missing.log"}, {"Not a Valid file name!", "", "", ""}, ""},
      {{"", "list.txt"}, {"Not a Valid file name!", "", "", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    ScopedTempDir dir;
    WriteFileBytes("bbs.log", kLog);
    Console console;
    EXPECT_EQ(RunLogproc(console, c.params), 0);
    Lines rows;
    for (int row = 1; row <= 4; ++row) rows.push_back(RowText(console.screen, row));
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(ReadFileBytes("list.txt"), c.listing);
    EXPECT_EQ(ReadFileBytes("bbs.log"), kLog);
  }
}

}  // namespace
}  // namespace sysopkit
