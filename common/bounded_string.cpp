/*
 * Cuts text to a limit, raises a to z to capitals and strips blanks at the end; a text within the
 * limit passes whole, as substr clamps its count.
 */
#include "common/bounded_string.h"

namespace sysopkit {

void Assign(BoundedString& target, std::string_view value) {
  target.text.assign(value.substr(0, target.max_length));
}

std::string CutTo(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, max));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// The result views the caller's text and must not outlive it.
std::string_view StripTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

}  // namespace sysopkit
