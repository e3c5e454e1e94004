#include "common/host/bounded_string.h"

#include <gtest/gtest.h>

namespace sysopkit {
namespace {

TEST(BoundedStringTest, AssignKeepsAtMostTheMaximum) {
  struct Case {
    std::size_t max;
    std::string_view value;
    std::string_view expected;
  };
  const Case cases[] = {
      {9, "DB0AAB", "DB0AAB"},
      {9, "DB0AAB-15", "DB0AAB-15"},
      {9, "DB0AAB-150", "DB0AAB-15"},
      {1, "XY", "X"},
      {255, "", ""},
  };
  for (const Case& c : cases) {
    BoundedString s{c.max, "old"};
    Assign(s, c.value);
    EXPECT_EQ(s.text, c.expected) << "max " << c.max << " value " << c.value;
    EXPECT_EQ(s.max_length, c.max);
  }
}

TEST(BoundedStringTest, CutToTakesTheFirstBytes) {
  EXPECT_EQ(CutTo("ABCDEF", 3), "ABC");
  EXPECT_EQ(CutTo("AB", 3), "AB");
  EXPECT_EQ(CutTo("AB", 0), "");
}

TEST(BoundedStringTest, ComparisonIsUnsignedByteOrderShorterFirst) {
  // 0x81 sorts after 'z' only when bytes compare unsigned.
  EXPECT_LT(std::string("z"), std::string("\x81"));
  EXPECT_LT(std::string("AB"), std::string("ABC"));
  EXPECT_NE(std::string("AB"), std::string("AB "));
}

TEST(BoundedStringTest, UpperCaseChangesOnlyAsciiLetters) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"db0aab", "DB0AAB"},
      {"@ww Mixed", "@WW MIXED"},
      {"az{`", "AZ{`"},                  // bytes next to a and z stay
      {"\x84\x94\x81", "\x84\x94\x81"},  // code-page 437 umlauts stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

TEST(BoundedStringTest, StripTrailingBlanksRemovesOnlyBlanksAtTheEnd) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"text   ", "text"},  {"  text", "  text"}, {"a b  ", "a b"}, {"tab\t", "tab\t"},
      {"tab\t  ", "tab\t"}, {"    ", ""},         {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripTrailingBlanks(c.in), c.out) << "[" << c.in << "]";
}

TEST(BoundedStringTest, EqualNoCaseFoldsOnlyTheLettersAToZ) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"LPT1", "lpt1", true}, {"Temp.@@@", "TEMP.@@@", true},
      {"", "", true},         {"lpt1", "lpt", false},
      {"@", "`", false},  // 40h and 60h differ by the case bit, yet are no letters
      {"[", "{", false},      {"\x84", "\x8e", false},  // code-page 437 umlauts have no case here
      {"Z", "z", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(EqualNoCase(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace sysopkit
