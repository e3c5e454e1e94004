/*
 * Checks that a message's name, whatever bytes it holds, becomes one entry of the output directory
 * and is cut to the right length. Two tables pair names with the exact result; the last test joins
 * awkward names to a directory and looks at where the path ends up.
 */
#include "msgtools/output_name.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace sysopkit {
namespace {

TEST(SafeFileName, ReplacesWhatCouldLeadOutOfTheDirectory) {
  // The name with a NUL is built with its length, because a plain literal would end at the NUL.
  // Dots are replaced only when they are the whole of "." or "..", so "..." stays.
  struct {
    std::string name;
    std::string safe;
  } const cases[] = {
      {"T1230", "T1230"},
      {"T../../etc/passwd", "T.._.._etc_passwd"},
      {"T..\\..\\x", "T.._.._x"},
      {"/etc/passwd", "_etc_passwd"},
      {".", "_"},
      {"..", "__"},
      {"...", "..."},
      {"", "_"},
      {std::string("T\0x", 3), "T_x"},
      {"T\x1b[2J", "T_[2J"},
      {"T\r\n\t\x7f", "T____"},
      {"T with blanks", "T with blanks"},
      {"T\x8e\xe1", "T\x8e\xe1"},  // PC letters stay as they are
      {"T*?<>|:\"", "T*?<>|:\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SafeFileName(c.name), c.safe) << testing::PrintToString(c.name);
}

TEST(OutputFileName, CutsTheWholeShownNameTo60) {
  const std::string long_name(100, 'n');
  struct {
    char letter;
    std::string name;
    std::size_t dir_length;
    std::string file;
  } const cases[] = {
      {'T', "1230", 4, "T1230"},
      {'M', "1230", 4, "M1230"},
      {'U', "", 4, "U"},
      {'T', long_name, 4, "T" + std::string(55, 'n')},
      {'T', long_name, 10, "T" + std::string(49, 'n')},
      {'T', long_name, 48, "T" + std::string(11, 'n')},
      {'T', long_name, 49, "T" + std::string(11, 'n')},  // never shorter than 12
      {'T', long_name, 200, "T" + std::string(11, 'n')},
      {'T', "short", 200, "Tshort"},
      {'T', "a/b", 4, "Ta_b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputFileName(c.letter, c.name, c.dir_length), c.file)
        << c.name << " in " << c.dir_length;
  }
}

// Whatever a message calls itself, its file is one entry of the directory.
TEST(OutputFileName, NoNameLeavesTheDirectory) {
  const std::string hostile[] = {
      "..",
      ".",
      "../..",
      "/",
      "//",
      "\\",
      "../../../../etc/passwd",
      "..\\..\\autoexec.bat",
      "/etc/passwd",
      "a/../../b",
      std::string("..\0/x", 5),
      "\x1b]0;title\x07",
      "",
      " ",
      std::string(300, '.'),
      std::string(300, '/'),
      "./",
      "../",
  };
  const std::filesystem::path dir = "/srv/bbs/out";
  for (char letter : {'T', 'M', 'U'}) {
    for (const std::string& name : hostile) {
      std::string file = OutputFileName(letter, name, 4);
      // The path is worked out as text without touching the disk, so the directory need not exist.
      // A ".." that got through would change the parent.
      std::filesystem::path joined = (dir / file).lexically_normal();
      EXPECT_EQ(joined.parent_path(), dir) << testing::PrintToString(name) << " gives " << file;
      EXPECT_EQ(file.find_first_of(std::string("/\\\0", 3)), std::string::npos) << file;
      // The letter comes first and is kept, so even the name ".." gives an ordinary entry such as
      // "T..".
      EXPECT_EQ(file[0], letter);
    }
  }
}

}  // namespace
}  // namespace sysopkit
