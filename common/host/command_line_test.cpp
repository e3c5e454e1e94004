#include "common/host/command_line.h"

#include <gtest/gtest.h>

#include <climits>

namespace sysopkit {
namespace {

TEST(CommandLineTest, ParamsAreTheWordsAfterTheProgramName) {
  char prog[] = "fwdmaint";
  char a[] = "DB0AAB";
  char b[] = "ALL";
  char* argv[] = {prog, a, b, nullptr};
  std::vector<std::string> params = Params(3, argv);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(ParamStr(params, 1, 9), "DB0AAB");
  EXPECT_EQ(ParamStr(params, 2, 9), "ALL");
  EXPECT_EQ(ParamStr(params, 1, 3), "DB0");  // cut to the field
  EXPECT_EQ(ParamStr(params, 3, 9), "");
  EXPECT_EQ(ParamStr(params, 0, 9), "");
  char* only_program[] = {prog, nullptr};
  EXPECT_TRUE(Params(1, only_program).empty());
}

TEST(CommandLineTest, TextToNumber) {
  struct Case {
    std::string_view text;
    std::int32_t value;
    int error_position;
  };
  const Case cases[] = {
      // valid decimal, blanks and sign
      {"0", 0, 0},
      {"123", 123, 0},
      {"   42", 42, 0},
      {"+7", 7, 0},
      {"-7", -7, 0},
      {"  -0012", -12, 0},
      {"2147483647", INT_MAX, 0},
      {"-2147483648", INT_MIN, 0},
      // hexadecimal, wrapping to 32 bits
      {"$FF", 255, 0},
      {"$ff", 255, 0},
      {"  $7fffffff", INT_MAX, 0},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", INT_MIN, 0},
      {"$1FFFFFFFF", -1, 0},
      {"-$10", -16, 0},
      {"+$A", 10, 0},
      // decimal overflow: the digit that overflows
      {"2147483648", 0, 10},
      {"-2147483649", 0, 11},
      {"99999999999", 0, 10},
      {"  3000000000", 0, 12},
      // no digit: the place after the text
      {"", 0, 1},
      {"   ", 0, 4},
      {"-", 0, 2},
      {"$", 0, 2},
      {" -$", 0, 4},
      // a wrong character
      {"12a", 0, 3},
      {"12 ", 0, 3},
      {"1 2", 0, 2},
      {"x", 0, 1},
      {"--1", 0, 2},
      {"1.5", 0, 2},
      {"$G1", 0, 2},
      {" +$1Z", 0, 5},
      {"\t1", 0, 1},
      {"$-1", 0, 2},
  };
  for (const Case& c : cases) {
    NumberResult r = TextToNumber(c.text);
    EXPECT_EQ(r.value, c.value) << "[" << c.text << "]";
    EXPECT_EQ(r.error_position, c.error_position) << "[" << c.text << "]";
  }
}

TEST(CommandLineTest, SplitWordsCutsAtRunsOfBlanksOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {"  A  \\BBS\\OLDMAIL.ARC   \\BBS\\OLDMAIL\\*.MAI ",
       {"A", "\\BBS\\OLDMAIL.ARC", "\\BBS\\OLDMAIL\\*.MAI"}},
      {"\"quoted words\" stay", {"\"quoted", "words\"", "stay"}},
      {"tab\tkept", {"tab\tkept"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitWords(c.text), c.words) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace sysopkit
