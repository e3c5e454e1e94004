#include "fwdmaint/menu_screens.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/testing/test_dir.h"
#include "fwdmaint/entry_arrays.h"

namespace sysopkit {
namespace {

using Lines = std::vector<std::string>;

// A console whose keys are typed into a pipe and whose terminal draws into
// a memory file; the screen model is what the run shows.
struct TypedConsole {
  explicit TypedConsole(std::string_view keys) {
    if (pipe(typed) != 0) throw std::runtime_error("no pipe for the keys");
    (void)!write(typed[1], keys.data(), keys.size());
    close(typed[1]);
    drawn = memfd_create("terminal", 0);
    console.terminal = TerminalOnFd(drawn, true);
    console.keyboard = KeyboardOnFd(typed[0], false);
    console.open = true;
  }
  ~TypedConsole() {
    CloseConsole(console);
    close(typed[0]);
    close(drawn);
  }
  TypedConsole(const TypedConsole&) = delete;
  TypedConsole& operator=(const TypedConsole&) = delete;
  Console console;
  int typed[2] = {-1, -1};
  int drawn = -1;
};

const std::string kUnsorted = Crlf({"g  w1aw", "hd", "K2B", "k1a", "-"});
const std::string kSorted = Crlf({"G  W1AW", "hd", "W1AW", "K1A", "K2B", "-"});
const std::string kAdded = Crlf({"G  W1AW", "hd", "W1AW", "K1A", "K2B", "K9Z", "-"});

// From the title through the menu to the run over the files and back, until
// the quit key; the wildcard is asked for when no parameter gives it.
TEST(MenuScreensTest, EachMenuChoiceRunsOverTheFilesUntilQuit) {
  struct Case {
    const char* what;
    Lines params;
    std::string keys;
    std::string after;  // A.FWD after the run
  };
  const Case cases[] = {
      {"a key of no choice, then a sort", {"*.FWD"}, " xSq", kSorted},
      {"the wildcard typed", {}, " s*.fwd\rq", kSorted},
      {"calls added to every BBS", {"*.FWD"}, " ak9z\r\rall\r\rq", kAdded},
      {"calls deleted",
       {"*.FWD"},
       " dk2b\r\rw1aw\r\rq",
       Crlf({"G  W1AW", "hd", "W1AW", "K1A", "-"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFileBytes("A.FWD", kUnsorted);
    TypedConsole typed(c.keys);
    EXPECT_EQ(RunFwdmaint(typed.console, c.params), 0);
    EXPECT_EQ(ReadFileBytes("A.FWD"), c.after);
    EXPECT_EQ(DirectoryNames(), Lines{"A.FWD"});
  }
}

// A full entry array ends the program with its message, the file as it was.
TEST(MenuScreensTest, AFullEntryArrayEndsTheProgramWithItsMessage) {
  Lines lines = {"G  W1AW", "hd", "K0"};
  for (int i = 0; i < 501; ++i) lines.push_back("1" + std::to_string(1000 + i));
  lines.push_back("-");
  ScopedTempDir dir;
  WriteFileBytes("A.FWD", Crlf(lines));
  TypedConsole typed(" s");
  EXPECT_EQ(RunFwdmaint(typed.console, {"*.FWD"}), 0);
  EXPECT_EQ(RowText(typed.console.screen, 23, 33, 32 + kArraySizeExceededText.size()),
            kArraySizeExceededText);
  EXPECT_EQ(ReadFileBytes("A.FWD"), Crlf(lines));
}

}  // namespace
}  // namespace sysopkit
