// Fuzz target of the wildcard matcher: it agrees with a plain model of DOS
// matching ("*" any run, "?" any one byte, letters without regard to case, a
// final ".*" also admitting a name without a dot) and takes time in
// proportion to pattern and name, whatever they hold.
//
// Input: the pattern, a 00h byte, the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/bounded_string.h"
#include "common/files/dir_search.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// Whether pattern matches all of name: a table over pattern and name prefixes.
bool ModelGlob(std::string_view pattern, std::string_view name) {
  std::vector<char> row(name.size() + 1, 0), next(name.size() + 1, 0);
  row[0] = 1;  // the empty pattern matches the empty name
  for (char p : pattern) {
    next.assign(name.size() + 1, 0);
    for (std::size_t n = 0; n <= name.size(); ++n) {
      if (p == '*') {
        next[n] = row[n] || (n > 0 && next[n - 1]);
      } else if (n > 0) {
        next[n] = row[n - 1] &&
                  (p == '?' || sysopkit::LowerAscii(p) == sysopkit::LowerAscii(name[n - 1]));
      }
    }
    row.swap(next);
  }
  return row[name.size()] != 0;
}

bool ModelMatch(std::string_view pattern, std::string_view name) {
  if (ModelGlob(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         ModelGlob(pattern.substr(0, pattern.size() - 2), name);
}

std::string Cased(std::string_view text, char (*change)(char)) {
  std::string out(text);
  for (char& c : out) c = change(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string_view pattern = input.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? "" : input.substr(zero + 1);

  const bool match = sysopkit::WildcardMatch(pattern, name);
  Require(match == ModelMatch(pattern, name));
  Require(match == sysopkit::WildcardMatch(Cased(pattern, sysopkit::UpperAscii),
                                           Cased(name, sysopkit::LowerAscii)));
  Require(sysopkit::WildcardMatch("*", name));
  Require(sysopkit::WildcardMatch("*.*", name));
  if (name.find_first_of("*?") == std::string_view::npos) {
    Require(sysopkit::WildcardMatch(name, name));
  }
  return 0;
}
