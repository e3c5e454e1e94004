// Code page 437 glyphs.
//
// Every byte 00h to FFh has a glyph: 00h shows as a blank, 01h to 1Fh as the
// PC's symbols (smileys, card suits, arrows...), 7Fh as a house, 80h to FFh as
// accented letters, box and block characters, Greek and mathematical signs.
// No byte maps to a control code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sysopkit {

// The Unicode code point of the glyph of byte b.
char32_t Cp437CodePoint(std::uint8_t b);

// The glyph of byte b in UTF-8.
std::string_view Cp437Utf8(std::uint8_t b);

// The glyph of byte b for a terminal that is not UTF-8: printable ASCII as
// itself, the blanks 00h and FFh as a blank, every other byte as "?" (never a
// control code).
char Cp437Ascii(std::uint8_t b);

// The glyphs of every byte of bytes, appended to out: in UTF-8, or for a
// terminal that is not UTF-8 as Cp437Ascii gives them.
void AppendCp437Glyphs(std::string& out, std::string_view bytes, bool utf8);

// Whether glyphs sent to a terminal go in UTF-8: whether the character set
// (nl_langinfo's CODESET) of the locale that LC_ALL, LC_CTYPE or LANG
// selects, as setlocale(LC_CTYPE, "") takes them, is UTF-8. A locale the
// system does not have counts as C (ASCII). The process's own locale is
// left as it is.
bool LocaleUsesUtf8();

}  // namespace sysopkit
