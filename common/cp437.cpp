/*
 * Turns bytes of the PC's code page 437 into Unicode code points, UTF-8 or plain ASCII. One table
 * of 256 code points is the source; the UTF-8 bytes of each are worked out from it at compile
 * time, so a lookup is one index and has an answer for every byte. AppendCp437Glyphs picks UTF-8
 * or ASCII by its flag. The locale functions at the end tell from the environment whether UTF-8 is
 * wanted.
 */
#include "common/cp437.h"

#include <array>
#include <cstdlib>

#include "common/bounded_string.h"

namespace sysopkit {
namespace {

// Indexed by the byte itself, so the order and number of rows matter: a row left out would shift
// all that follow and leave a 0 at the end, and would still compile.
constexpr std::array<char32_t, 256> kCodePoints = {
    // 00h-0Fh: blank, then the PC's symbols.
    0x0020,
    0x263A,
    0x263B,
    0x2665,
    0x2666,
    0x2663,
    0x2660,
    0x2022,
    0x25D8,
    0x25CB,
    0x25D9,
    0x2642,
    0x2640,
    0x266A,
    0x266B,
    0x263C,
    // 10h-1Fh
    0x25BA,
    0x25C4,
    0x2195,
    0x203C,
    0x00B6,
    0x00A7,
    0x25AC,
    0x21A8,
    0x2191,
    0x2193,
    0x2192,
    0x2190,
    0x221F,
    0x2194,
    0x25B2,
    0x25BC,
    // 20h-7Fh: ASCII, and the house at 7Fh.
    0x0020,
    0x0021,
    0x0022,
    0x0023,
    0x0024,
    0x0025,
    0x0026,
    0x0027,
    0x0028,
    0x0029,
    0x002A,
    0x002B,
    0x002C,
    0x002D,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x0040,
    0x0041,
    0x0042,
    0x0043,
    0x0044,
    0x0045,
    0x0046,
    0x0047,
    0x0048,
    0x0049,
    0x004A,
    0x004B,
    0x004C,
    0x004D,
    0x004E,
    0x004F,
    0x0050,
    0x0051,
    0x0052,
    0x0053,
    0x0054,
    0x0055,
    0x0056,
    0x0057,
    0x0058,
    0x0059,
    0x005A,
    0x005B,
    0x005C,
    0x005D,
    0x005E,
    0x005F,
    0x0060,
    0x0061,
    0x0062,
    0x0063,
    0x0064,
    0x0065,
    0x0066,
    0x0067,
    0x0068,
    0x0069,
    0x006A,
    0x006B,
    0x006C,
    0x006D,
    0x006E,
    0x006F,
    0x0070,
    0x0071,
    0x0072,
    0x0073,
    0x0074,
    0x0075,
    0x0076,
    0x0077,
    0x0078,
    0x0079,
    0x007A,
    0x007B,
    0x007C,
    0x007D,
    0x007E,
    0x2302,
    // 80h-9Fh: accented letters and currency.
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // A0h-AFh
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // B0h-DFh: shades, box drawing and blocks.
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // E0h-FFh: Greek and mathematical signs; FFh is a no-break space.
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// The bytes past size stay zero; size, not a zero byte, ends the glyph.
struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

// 0x00E9 takes the two-byte form: C0h | 3 is C3h and 80h | 29h is A9h. 0x2588 takes the three-byte
// form: E2h, 96h, 88h.
constexpr Utf8Glyph EncodeUtf8(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.size = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.size = 2;
  } else {
    // Every glyph of the table lies in the Basic Multilingual Plane.
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.size = 3;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> MakeUtf8Table() {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) table[b] = EncodeUtf8(kCodePoints[b]);
  return table;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = MakeUtf8Table();

}  // namespace

char32_t Cp437CodePoint(std::uint8_t b) { return kCodePoints[b]; }

// The view points into kUtf8, which lives as long as the program, so it may be kept.
std::string_view Cp437Utf8(std::uint8_t b) { return {kUtf8[b].bytes.data(), kUtf8[b].size}; }

// 00h and FFh, a blank and a no-break space in the table, become a blank; what else lies outside
// 20h to 7Eh, the house at 7Fh included, becomes a question mark. One byte gives one character, so
// columns keep their place.
char Cp437Ascii(std::uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) return static_cast<char>(b);
  if (b == 0x00 || b == 0xFF) return ' ';
  return '?';
}

void AppendCp437Glyphs(std::string& out, std::string_view bytes, bool utf8) {
  for (char c : bytes) {
    // Where char is signed, C4h arrives as -60; the cast brings it back to 196, the index of its
    // row.
    const auto b = static_cast<std::uint8_t>(c);
    if (utf8) {
      out += Cp437Utf8(b);
    } else {
      out += Cp437Ascii(b);
    }
  }
}

namespace {

// locale must not be null; IsUtf8Locale tests that first.
bool NamesUtf8(const char* locale) {
  std::string name;
  for (const char* p = locale; *p != '\0'; ++p) {
    // With hyphens dropped and letters raised, en_US.UTF-8 and C.utf8 both hold UTF8.
    if (*p != '-') name += UpperAscii(*p);
  }
  return name.find("UTF8") != std::string::npos;
}

}  // namespace

// The first value that is set and not empty decides alone: LC_ALL=C gives false even with
// LANG=en_US.UTF-8. An empty value counts as unset, and with none set the answer is false.
bool IsUtf8Locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') return NamesUtf8(value);
  }
  return false;
}

// Reads the environment anew at each call; nothing is remembered.
bool LocaleUsesUtf8() {
  return IsUtf8Locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace sysopkit
