/*
 * Finds the end mark and the name by plain byte searches.
 */
#include "msgtools/message_file.h"

#include <cstddef>

namespace sysopkit {

bool HasEndMark(std::string_view line) { return line.find("/EX") != std::string_view::npos; }

std::string MessageName(std::string_view header) {
  std::size_t bracket = header.find(']');
  // Below 2 the name would be empty, or bracket - 1 would wrap.
  if (bracket == std::string_view::npos || bracket < 2) return "";
  return std::string(header.substr(1, bracket - 1));
}

}  // namespace sysopkit
