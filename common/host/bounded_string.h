// Byte strings of the suite: cutting to a field's maximum, the case of the
// letters a to z only, and removing trailing blanks (20h only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sysopkit {

// A byte string with a declared maximum length: Assign keeps only the first
// max_length bytes. Comparison of the text is std::string's, which is byte
// order by unsigned value with the shorter prefix first.
struct BoundedString {
  std::size_t max_length = 255;
  std::string text;
};
void Assign(BoundedString& target, std::string_view value);

// The first max bytes of text.
std::string CutTo(std::string_view text, std::size_t max);

// The byte with a to z turned into A to Z, or A to Z into a to z; every
// other byte unchanged (no locale: DOS names and the files' bytes).
constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when a and b differ at most in the case of the letters a to z.
bool EqualNoCase(std::string_view a, std::string_view b);

// text with a to z turned into A to Z, every other byte unchanged.
std::string UpperCase(std::string_view text);

// text without the blanks (20h) at its end; tabs and other bytes stay.
std::string_view StripTrailingBlanks(std::string_view text);

}  // namespace sysopkit
