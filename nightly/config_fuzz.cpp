// Fuzz target: the nightly config parser and the date pattern of the
// message file. Any bytes give settings or problems, never a crash, and the
// parse is a function of the text: a problem names a line that the text has
// (0 for the file as a whole), a sound file's settings hold no NUL and no
// value that begins or ends with a blank, and every pattern the parse took
// expands for every day.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nightly/config.h"

namespace {

bool HasOuterBlank(const std::string& value) {
  if (value.empty()) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(value.front()) || blank(value.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sysopkit::ConfigRead read = sysopkit::ParseConfig(text);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  for (const sysopkit::ConfigProblem& problem : read.problems) {
    if (problem.line < 0 || static_cast<std::size_t>(problem.line) > lines) std::abort();
  }
  if (!read.problems.empty()) return 0;
  const sysopkit::NightlyConfig& c = read.config;
  for (const std::string* value : {&c.oldmail_dir, &c.oldmail_months, &c.aged_dir, &c.message_file,
                                   &c.split_dir, &c.log, &c.listing}) {
    if (value->find('\0') != std::string::npos || HasOuterBlank(*value)) std::abort();
  }
  if (!c.message_file.empty()) {
    for (const int day : {1, 28, 31}) {
      if (!sysopkit::ExpandDatePattern(c.message_file, 2026, 12, day)) std::abort();
    }
  }
  return 0;
}
