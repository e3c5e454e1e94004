#include "common/host/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

struct Glyph {
  std::uint8_t byte;
  char32_t code_point;
};

// Bytes whose glyphs a reader can check against the PC's character chart.
constexpr Glyph kKnownGlyphs[] = {
    {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x03, 0x2665}, {0x06, 0x2660}, {0x07, 0x2022},
    {0x08, 0x25D8}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x0F, 0x263C}, {0x10, 0x25BA}, {0x13, 0x203C},
    {0x14, 0x00B6}, {0x15, 0x00A7}, {0x18, 0x2191}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1C, 0x221F},
    {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7},
    {0x81, 0x00FC}, {0x8E, 0x00C4}, {0x9A, 0x00DC}, {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0x9F, 0x0192},
    {0xA8, 0x00BF}, {0xA9, 0x2310}, {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593}, {0xB3, 0x2502},
    {0xBA, 0x2551}, {0xBB, 0x2557}, {0xBC, 0x255D}, {0xBF, 0x2510}, {0xC0, 0x2514}, {0xC4, 0x2500},
    {0xC5, 0x253C}, {0xC8, 0x255A}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xCE, 0x256C}, {0xD9, 0x2518},
    {0xDA, 0x250C}, {0xDB, 0x2588}, {0xDC, 0x2584}, {0xDD, 0x258C}, {0xDE, 0x2590}, {0xDF, 0x2580},
    {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xE3, 0x03C0}, {0xE6, 0x00B5}, {0xEA, 0x03A9}, {0xEC, 0x221E},
    {0xF0, 0x2261}, {0xF1, 0x00B1}, {0xF8, 0x00B0}, {0xFA, 0x00B7}, {0xFB, 0x221A}, {0xFC, 0x207F},
    {0xFD, 0x00B2}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
};

// Decodes one UTF-8 sequence that must fill text; 0xFFFFFFFF when it is not
// one well-formed, shortest-form sequence.
char32_t DecodeUtf8(std::string_view text) {
  constexpr char32_t kBad = 0xFFFFFFFF;
  if (text.empty()) return kBad;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    length = 1;
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else {
    return kBad;
  }
  if (text.size() != length) return kBad;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (b & 0x3F);
  }
  const char32_t shortest_min[] = {0, 0, 0x80, 0x800};
  if (length > 1 && cp < shortest_min[length]) return kBad;
  return cp;
}

TEST(Cp437Test, KnownBytesHaveTheirGlyphs) {
  for (const Glyph& g : kKnownGlyphs) {
    EXPECT_EQ(Cp437CodePoint(g.byte), g.code_point) << "byte " << int{g.byte};
  }
}

TEST(Cp437Test, PrintableAsciiIsItself) {
  for (int b = 0x20; b <= 0x7E; ++b) {
    EXPECT_EQ(Cp437CodePoint(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b)) << b;
  }
}

TEST(Cp437Test, NoByteIsAControlCodeAndEveryGlyphIsItsOwn) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437CodePoint(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        << "byte " << b << " gives " << std::uint32_t{cp};
    // Only 00h shares its glyph (a blank) with another byte.
    if (b != 0) {
      EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats " << std::uint32_t{cp};
    }
  }
}

TEST(Cp437Test, Utf8EncodesTheCodePointOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(DecodeUtf8(Cp437Utf8(byte)), Cp437CodePoint(byte)) << "byte " << b;
  }
  struct {
    std::uint8_t byte;
    std::string_view utf8;
  } const kEncodings[] = {
      {'A', "A"},
      {0x00, " "},
      {0x01, "\xE2\x98\xBA"},
      {0x82, "\xC3\xA9"},
      {0xC9, "\xE2\x95\x94"},
      {0xDB, "\xE2\x96\x88"},
      {0xFF, "\xC2\xA0"},
  };
  for (const auto& e : kEncodings) EXPECT_EQ(Cp437Utf8(e.byte), e.utf8) << "byte " << int{e.byte};
}

TEST(Cp437Test, AsciiFallbackNeverGivesAControlCode) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char c = Cp437Ascii(byte);
    const bool printable = b >= 0x20 && b <= 0x7E;
    if (printable) {
      EXPECT_EQ(c, static_cast<char>(b)) << b;
    } else if (b == 0x00 || b == 0xFF) {
      EXPECT_EQ(c, ' ') << b;
    } else {
      EXPECT_EQ(c, '?') << b;
    }
  }
}

// The locale's own character set decides, as the C library loads the
// locale from the first set of LC_ALL, LC_CTYPE and LANG: a name that only
// looks like UTF-8 but is no locale of the system is C, which is ASCII.
TEST(Cp437Test, Utf8FollowsTheCharacterSetOfTheLocaleTheVariablesSelect) {
  struct {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } const kCases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C.UTF-8", true},
      {"C", nullptr, "C.UTF-8", false},
      {"", "C.utf8", "C", true},
      {"", "", "C.UTF-8", true},
      {"POSIX", "", "", false},
      {nullptr, "C", "C.UTF-8", false},
      {nullptr, nullptr, "xx_NO.UTF-8", false},  // no such locale: C
      {nullptr, "xx_NO.UTF-8", "C.UTF-8", false},
  };
  for (const auto& c : kCases) {
    const ScopedEnv lc_all("LC_ALL", c.lc_all);
    const ScopedEnv lc_ctype("LC_CTYPE", c.lc_ctype);
    const ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(LocaleUsesUtf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace sysopkit
