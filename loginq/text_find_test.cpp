#include "loginq/text_find.h"

#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace sysopkit {
namespace {

TEST(FindTextTest, FindsTheFirstOccurrenceAsFindDoes) {
  const std::string block16(16, 'a');
  struct {
    std::string haystack, needle;
  } const cases[] = {
      {"", ""},
      {"abc", ""},
      {"", "a"},
      {"ab", "abc"},
      {"abc", "abc"},
      {"xxabcxxabc", "abc"},
      {"N0XYZ K0ZZZ K0ZZZ", "K0ZZZ"},
      {block16 + "b", "ab"},  // across the end of the first block
      {block16 + "ab", "aab"},
      {std::string(15, 'x') + "ab", "ab"},
      {std::string(31, 'x') + "a" + "b", "ab"},
      {std::string(40, 'x') + "y", "y"},
      {std::string(63, 'x') + "ab", "ab"},  // across the end of the first 64-byte step
      {std::string(64, 'x') + "ab" + std::string(64, 'x'), "ab"},
      {std::string(127, 'x') + "ab", "ab"},  // across the end of the first 128-byte step
      {std::string(100, 'x') + "ab" + std::string(100, 'x'), "ab"},  // its last block of 32
      {std::string(70, 'x') + "ab" + std::string(60, 'x'), "ab"},    // its third
      {std::string(130, 'x') + "ab" + std::string(130, 'x'), "ab"},  // the second step
      // a near miss in a step's first block, the text in its third
      {std::string(10, 'x') + "aXcb" + std::string(60, 'x') + "acb" + std::string(60, 'x'), "acb"},
      {std::string(200, 'x') + "abc", "abc"},  // after the steps, in the rest
      {std::string(300, 'x') + "abc", "abc"},
      {"aXbaXcaXd", "aXd"},  // first and last bytes that fit, middle that does not
      {"abXab", "aXb"},
      {"\x80\xff\x01\x80\xff", "\xff\x01\x80"},
      {std::string("a\0b\0c", 5), std::string("\0c", 2)},
      {std::string(100, 'a'), std::string(50, 'a') + "b"},
      {std::string(100, 'a') + "b", std::string(50, 'a') + "b"},
  };
  for (const auto& c : cases) {
    const std::size_t expected = std::string_view(c.haystack).find(c.needle);
    EXPECT_EQ(FindText(c.haystack, c.needle), expected)
        << "needle \"" << c.needle << "\" in \"" << c.haystack << "\"";
    EXPECT_EQ(FindTextIn16ByteBlocks(c.haystack, c.needle), expected)
        << "16-byte blocks: needle \"" << c.needle << "\" in \"" << c.haystack << "\"";
  }
}

// Haystacks and needles of few letters, so that near misses abound, at every
// length around the block sizes.
TEST(FindTextTest, AgreesWithFindOnManyShortTexts) {
  std::mt19937 random(1988);
  std::uniform_int_distribution<int> letter(0, 2);
  for (int round = 0; round < 20000; ++round) {
    std::string haystack(static_cast<std::size_t>(round % 150), ' ');
    for (char& c : haystack) c = static_cast<char>('a' + letter(random));
    std::string needle(static_cast<std::size_t>(1 + round % 6), ' ');
    for (char& c : needle) c = static_cast<char>('a' + letter(random));
    const std::size_t expected = std::string_view(haystack).find(needle);
    ASSERT_EQ(FindText(haystack, needle), expected)
        << "needle \"" << needle << "\" in \"" << haystack << "\"";
    ASSERT_EQ(FindTextIn16ByteBlocks(haystack, needle), expected)
        << "16-byte blocks: needle \"" << needle << "\" in \"" << haystack << "\"";
  }
}

}  // namespace
}  // namespace sysopkit
