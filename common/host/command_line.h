// The command line as the programs read it: the words the shell passes, and
// text-to-number as DOS programs convert it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sysopkit {

// The words of text, separated by runs of blanks, with no quoting.
std::vector<std::string> SplitWords(std::string_view text);

// argv[1..argc-1] as strings.
std::vector<std::string> Params(int argc, char** argv);

// Parameter n (1-based) cut to max bytes, or "" when there is none.
std::string ParamStr(const std::vector<std::string>& params, std::size_t n, std::size_t max);

struct NumberResult {
  std::int32_t value = 0;
  int error_position = 0;  // 0 when valid, else the 1-based place of the first wrong character
};

// Leading blanks skipped, an optional "+" or "-", then decimal digits or "$"
// and hexadecimal digits, read as 32 bits (decimal beyond the 32-bit range is
// an error at the digit that overflows; hexadecimal wraps to 32 bits). An empty
// text, or one with no digit, is an error at the place after it. On error the
// value is 0.
NumberResult TextToNumber(std::string_view text);

}  // namespace sysopkit
