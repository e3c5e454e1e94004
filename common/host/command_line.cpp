#include "common/host/command_line.h"

#include <cstdint>

#include "common/host/bounded_string.h"

namespace sysopkit {

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ') ++end;
    if (end > i) words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

std::vector<std::string> Params(int argc, char** argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  return params;
}

std::string ParamStr(const std::vector<std::string>& params, std::size_t n, std::size_t max) {
  if (n == 0 || n > params.size()) return "";
  return CutTo(params[n - 1], max);
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

NumberResult ErrorAt(std::size_t index) { return NumberResult{0, static_cast<int>(index + 1)}; }

}  // namespace

NumberResult TextToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return ErrorAt(i);
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0) return ErrorAt(i);
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (negative) value = 0u - value;
    return NumberResult{static_cast<std::int32_t>(value), 0};
  }
  if (i == text.size()) return ErrorAt(i);
  // The magnitude may reach 2^31 only for a negative number.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return ErrorAt(i);
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return ErrorAt(i);
  }
  return NumberResult{static_cast<std::int32_t>(negative ? -magnitude : magnitude), 0};
}

}  // namespace sysopkit
