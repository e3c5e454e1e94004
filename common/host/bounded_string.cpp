#include "common/host/bounded_string.h"

namespace sysopkit {

void Assign(BoundedString& target, std::string_view value) {
  target.text.assign(value.substr(0, target.max_length));
}

std::string CutTo(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, max));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view StripTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

}  // namespace sysopkit
